#include "platform/inherited_handles.h"

#include "platform/linux/socket_activation.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ranges>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

using namespace linux_backend;

std::optional<long> number_in(std::string const& text)
{
    long value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string variable(std::string_view name)
{
    char const* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? value : "";
}

} // namespace

StartHandles StartHandles::take()
{
    auto const process = number_in(variable(passed_process_variable));
    auto const count = number_in(variable(passed_count_variable));
    auto const names = variable(passed_names_variable);
    // Whoever they were meant for, no child of this process is to read them.
    for (auto const name : passed_variables)
        ::unsetenv(std::string(name).c_str());
    StartHandles taken;
    if (!process || *process != ::getpid() || !count || *count < 1 || *count > passed_descriptor_limit)
        return taken;
    auto name = names | std::views::split(':');
    auto next_name = name.begin();
    for (int descriptor = first_passed_descriptor; descriptor < first_passed_descriptor + *count;
         ++descriptor) {
        InheritedHandle handle { .native = descriptor, .name = {} };
        if (next_name != name.end()) {
            handle.name.assign((*next_name).begin(), (*next_name).end());
            ++next_name;
        }
        // The launcher's programs open every descriptor close-on-exec, and
        // take these before they open any: one that came through the start
        // has no such flag. A descriptor that carries it, or none at that
        // number, is nothing this process was given and is left as it is. A
        // taken one is this process's own from here on: no child inherits it.
        int const flags = ::fcntl(descriptor, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0)
            continue;
        if (::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) == 0)
            taken.m_handles.push_back(std::move(handle));
    }
    return taken;
}

StartHandles::~StartHandles() { close_all(); }

StartHandles::StartHandles(StartHandles&& other) noexcept
    : m_handles(std::exchange(other.m_handles, {}))
{
}

StartHandles& StartHandles::operator=(StartHandles&& other) noexcept
{
    if (this != &other) {
        close_all();
        m_handles = std::exchange(other.m_handles, {});
    }
    return *this;
}

std::optional<std::intptr_t> StartHandles::release(std::string_view name)
{
    auto const found = std::ranges::find(m_handles, name, &InheritedHandle::name);
    if (found == m_handles.end())
        return std::nullopt;
    auto const native = found->native;
    m_handles.erase(found);
    return native;
}

void StartHandles::close_all()
{
    for (auto const& handle : m_handles)
        ::close(static_cast<int>(handle.native));
    m_handles.clear();
}

} // namespace tervak::platform
