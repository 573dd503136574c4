#pragma once

#include "base/result.h"
#include "json/json_text.h"

#include <string_view>

namespace tervak::core {

// Where the events for the page go: the window of the desktop framework, or a
// test's recorder. Progress is emitted from inside the tracker's lock and from
// three file jobs at once, so an emitter hands the event over and returns; it
// never waits for the page.
class EventEmitter {
public:
    virtual ~EventEmitter() = default;

    // Hands over one event with its payload. Fails with the framework's error
    // text when the event cannot be handed over.
    virtual Result<void> emit(std::string_view event, json::JsonText payload) = 0;
};

} // namespace tervak::core
