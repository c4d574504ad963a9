#pragma once
// Joins the texts of a list's elements (not part of the public interface).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Errors.h"

// Text of each element, first to last, joined by separator; a none element raises the nil-object
// error.
template <class T, class ElementText>
std::string JoinElements(const std::vector<std::shared_ptr<T>>& list, std::string_view separator,
                         ElementText elementText) {
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) throw rt::NilObjectException();
        if (i > 0) text += separator;
        text += elementText(*list[i]);
    }
    return text;
}
