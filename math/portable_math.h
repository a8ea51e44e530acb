// pow and log correctly rounded to nearest, from IEEE + - * / and sqrt alone: the same bits on
// every compiler, CPU and C library. docs/portable-math.md gives the design and the error bounds.
#pragma once

double portable_pow(double x, double y);
double portable_log(double x);
