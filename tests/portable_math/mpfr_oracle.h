// pow and log from MPFR, rounded to nearest double with subnormals: the tests' independent
// reference. MPFR follows C99's special values for pow; NaN results are compared as NaN.
#pragma once

double mpfr_pow_double(double x, double y);
double mpfr_log_double(double x);
// |v - f(...)| / |f(...)| for a double-double v against MPFR at 300 bits, in units of 2^-70.
double mpfr_pow_error(double x, double y, double hi, double lo, int scale);
double mpfr_log_error(double x, double hi, double lo);
