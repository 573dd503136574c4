/*
 * Turns emitted events and browser addresses into sink calls on the caller's thread, while
 * showing, focusing or requesting a window fails with one fixed text.
 */
#include "headless_desktop.h"

#include "json/write.h"

namespace tervak::tools {

namespace {

constexpr std::string_view no_window_text = "no window main";

} // namespace

HeadlessShell::HeadlessShell(EventSink sink)
    : m_sink(std::move(sink))
{
}

Result<void> HeadlessShell::emit(std::string_view event, json::JsonText payload)
{
    m_sink(event, payload);
    return {};
}

Result<void> HeadlessShell::request_main_window(game::WindowRequest)
{
    return failure(std::string(no_window_text));
}

SinkBrowser::SinkBrowser(EventSink sink)
    : m_sink(std::move(sink))
{
}

Result<void> SinkBrowser::open_url(std::string const& address)
{
    // The address becomes a JSON string because the sink takes a JSON payload; success here means
    // only that the sink returned.
    m_sink(browser_open_event, json::to_json_text(address));
    return {};
}

Result<void> NoMainWindow::show() { return failure(std::string(no_window_text)); }

Result<void> NoMainWindow::set_focus() { return failure(std::string(no_window_text)); }

} // namespace tervak::tools
