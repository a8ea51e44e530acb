// A load's refusal as the C face's code: the codes of include/zivade.h, each naming one message of
// the core's loads, so that zivade_message gives the text the Lua module and Python give.
#pragma once

namespace zivade {

// 0 for null (loaded); the code whose message is `refusal`; ZIVADE_E_OTHER for a message no code
// names yet.
int refusal_code(const char *refusal);

// The message of `code`.
const char *refusal_message(int code);

}  // namespace zivade
