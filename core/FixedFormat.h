#pragma once

#include <string>

// value with six decimals and "." as the decimal point, as printf's "%f" gives it in the
// "C" locale, whatever locale the process runs in.
std::string FormatFixed6(double value);

// value with decimals decimals and "," as the decimal point, as the French text the user reads
// gives numbers: "28,93".
std::string FrenchDecimal(double value, int decimals);
