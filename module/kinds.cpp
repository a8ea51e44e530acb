// The kinds of object the module offers, in the order they are registered: adding a kind is one
// folder and one entry here.
#include "module/face.h"
#include "tov/tov_kind.h"
#include "vak/vak_kind.h"

namespace zivade {

const object_kind *const object_kinds[] = {&kind_face<vak_kind>::kind, &kind_face<tov_kind>::kind};
const int object_kind_count = sizeof object_kinds / sizeof object_kinds[0];

}  // namespace zivade
