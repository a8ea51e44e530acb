/*
 * Translates between the messages the core's loads return and the integer codes of the C
 * interface. One table serves both directions: a message's index is its code, so refusal_code
 * searches the text and refusal_message indexes by number. Rewording a message in the core without
 * changing it here makes its code fall back to ZIVADE_E_OTHER.
 */
#include "capi/refusals.h"

#include <cstring>

#include "include/zivade.h"

namespace zivade {

namespace {

// Indexed by code, in the order of include/zivade.h.
const char *const messages[] = {
    "zivade: loaded",
    "zivade: not a zivade dump",
    "zivade: truncated dump",
    "zivade: dump format version not known",
    "zivade: dump of a kind not known",
    "zivade: bytes after the end of the dump",
    "zivade: damaged dump (CRC mismatch)",
    "zivade: a vak dump, not a tov one",
    "zivade: a tov dump, not a vak one",
    "zivade: dump field out of range: prepared",
    "zivade: dump field out of range: phase",
    "zivade: dump field out of range: length",
    "zivade: dump field out of range: input_count",
    "zivade: dump field out of range: fill_count",
    "zivade: dump field out of range: long_pos",
    "zivade: dump field out of range: short_pos",
    "zivade: dump field out of range: short_settle",
    "zivade: dump field out of range: window_settle",
    "zivade: dump field out of range: list_disordered",
    "zivade: dump field out of range: upper_band",
    "zivade: dump field out of range: lower_band",
    "zivade: dump field out of range: ema1",
    "zivade: dump field out of range: detrend",
    "zivade: dump field out of range: output_step",
    "zivade: dump field out of range: output",
    "zivade: dump field out of range: short_sum",
    "zivade: dump field out of range: short_sum_error",
    "zivade: dump field out of range: short_settle_size",
    "zivade: dump field out of range: window_sum",
    "zivade: dump field out of range: window_sum_error",
    "zivade: dump field out of range: window_settle_size",
    "zivade: dump field out of range: short_ring",
    "zivade: dump field out of range: long_ring",
    "zivade: dump field out of range: sorted_list",
    "zivade: dump field out of range: first_inputs",
    "zivade: dump field out of range: stage averages",
};
constexpr int code_count = sizeof messages / sizeof messages[0];
// Catches a missing or extra entry, but not two entries swapped: with 36 messages the last code
// must be 35.
static_assert(code_count - 1 == ZIVADE_E_FIELD_STAGE_AVERAGES, "one message per code of zivade.h");

}  // namespace

int refusal_code(const char *refusal) {
  if (refusal == nullptr) return ZIVADE_OK;
  // Only refusals come here, and seldom: a scan of the short table is enough.
  for (int code = 1; code < code_count; ++code) {
    // Compares whole texts, so the fields output and output_step stay apart; "zivade: truncated
    // dump" gives 2. The scan starts at 1 because entry 0 is the text for success, which a load
    // reports as null.
    if (std::strcmp(refusal, messages[code]) == 0) return code;
  }
  return ZIVADE_E_OTHER;
}

// Takes any int and returns a string literal, never null, which the caller must not free.
const char *refusal_message(int code) {
  // Reached only if the core gains a message before this table does (a test guards it).
  if (code == ZIVADE_E_OTHER) return "zivade: dump refused";
  // Keeps the index inside the table: 35 is the last code with an entry, while -1 and 36 get this
  // text.
  if (code < 0 || code >= code_count) return "zivade: not a refusal code";
  return messages[code];
}

}  // namespace zivade
