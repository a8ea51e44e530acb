/*
 * Computes pow and log with MPFR in two ways: as the correctly rounded double, and as the relative
 * error of a double-double measured against a 300-bit result. Each entry point sets MPFR's
 * exponent range first, because the two ways need different ranges and the setting outlives the
 * call.
 */
#include "mpfr_oracle.h"

#include <mpfr.h>

namespace {

// The double range, so that mpfr_subnormalize rounds like IEEE (set per thread: MPFR keeps the
// exponent range in thread-local state).
void double_range() {
  // MPFR significands lie in [1/2, 1), so the least subnormal 2^-1074 is 1/2 * 2^-1073, and finite
  // doubles stay below 2^1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
}

double relative_error(mpfr_t exact, double hi, double lo, int scale) {
  mpfr_t v, d;
  mpfr_init2(v, 300);
  mpfr_init2(d, 300);
  mpfr_set_d(v, hi, MPFR_RNDN);
  mpfr_add_d(v, v, lo, MPFR_RNDN);
  if (scale > 0) mpfr_mul_2ui(v, v, static_cast<unsigned long>(scale), MPFR_RNDN);
  if (scale < 0) mpfr_div_2ui(v, v, static_cast<unsigned long>(-scale), MPFR_RNDN);
  mpfr_sub(d, v, exact, MPFR_RNDN);
  mpfr_div(d, d, exact, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  // In units of 2^-70, a relative error of 2^-69 comes back as 2.
  mpfr_mul_2ui(d, d, 70, MPFR_RNDN);
  // Rounded up, so the conversion to double never understates the error.
  const double e = mpfr_get_d(d, MPFR_RNDU);
  mpfr_clears(v, d, static_cast<mpfr_ptr>(nullptr));
  return e;
}

}  // namespace

double mpfr_pow_double(double x, double y) {
  double_range();
  mpfr_t mx, my, r;
  mpfr_init2(mx, 53);
  mpfr_init2(my, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_set_d(my, y, MPFR_RNDN);
  const int t = mpfr_pow(r, mx, my, MPFR_RNDN);
  // t tells which way the 53-bit rounding went; with it, rounding again to fewer subnormal bits
  // still gives the correctly rounded result.
  mpfr_subnormalize(r, t, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(mx, my, r, static_cast<mpfr_ptr>(nullptr));
  return d;
}

double mpfr_log_double(double x) {
  double_range();
  mpfr_t mx, r;
  mpfr_init2(mx, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(mx, x, MPFR_RNDN);
  const int t = mpfr_log(r, mx, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
  return d;
}

double mpfr_pow_error(double x, double y, double hi, double lo, int scale) {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_t mx, my, r;
  mpfr_init2(mx, 53);
  mpfr_init2(my, 53);
  mpfr_init2(r, 300);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_set_d(my, y, MPFR_RNDN);
  mpfr_pow(r, mx, my, MPFR_RNDN);
  const double e = relative_error(r, hi, lo, scale);
  mpfr_clears(mx, my, r, static_cast<mpfr_ptr>(nullptr));
  return e;
}

double mpfr_log_error(double x, double hi, double lo) {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_t mx, r;
  mpfr_init2(mx, 53);
  mpfr_init2(r, 300);
  mpfr_set_d(mx, x, MPFR_RNDN);
  mpfr_log(r, mx, MPFR_RNDN);
  const double e = relative_error(r, hi, lo, 0);
  mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
  return e;
}
