#pragma once
// The number patterns of CMColor::ToString, interpreted here and never handed to printf.
//
// A pattern is literal text around one run of placeholders:
//   '0'  a digit that is always written (in the integer part: the minimum number of digits;
//        in the fraction: a decimal that is always shown),
//   '#'  a digit written only when needed (integer part) or when not a trailing zero (fraction),
//   '.'  the decimal point (the first one after the run starts), ','  thousands grouping when it
//        stands in the integer part.
// A '.' right before the first placeholder belongs to the run; other characters inside the run are
// left out. Characters before and after the run are copied as they are; a minus sign goes before
// the digits (not for a value that rounds to zero). The value is rounded to the nearest text with
// as many decimals as the fraction has placeholders (a value exactly halfway, such as 0.125 to two
// decimals, goes to the even digit). A pattern without placeholders, and a value that is not
// finite, give the default number text.
//   FormatNumber(3.14159, "0.00") == "3.14"      FormatNumber(1234.5, "#,##0.0#") == "1,234.5"
//   FormatNumber(0.5, "#.##") == ".5"            FormatNumber(-7, "(000)") == "(-007)"

#include <string>
#include <string_view>

std::string FormatNumber(double value, std::string_view pattern);
