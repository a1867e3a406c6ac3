#pragma once

#include <string>

// value with six decimals and "." as the decimal point, as printf's "%f" gives it in the
// "C" locale, whatever locale the process runs in.
std::string FormatFixed6(double value);
