/*
 * Both functions compare without case; RecordInBoxList updates the current text and lists it
 * through RecordAtTop.
 */
#include "logviewer/model/box_list.h"

#include <algorithm>

#include "common/ignore_case.h"

bool RecordInBoxList(std::vector<std::string>& list, std::string& current,
                     const std::string& text) {
    if (EqualIgnoringCase(text, current)) {
        return false;
    }
    current = text;
    // An empty text becomes current but is never listed.
    if (!text.empty()) {
        RecordAtTop(list, text);
    }
    return true;
}

void RecordAtTop(std::vector<std::string>& list, const std::string& text) {
    auto equal = std::find_if(list.begin(), list.end(), [&text](const std::string& entry) {
        return EqualIgnoringCase(entry, text);
    });
    if (equal != list.end()) {
        list.erase(equal);
    } else if (list.size() >= kBoxListLength) {
        list.pop_back();
    }
    list.insert(list.begin(), text);
}
