/*
 * Hooks a ring-buffer sink into an existing logger and takes it out again on destruction, leaving
 * the logger's other sinks in place.
 */
#include "support/log_capture.hpp"

#include <algorithm>

#include <spdlog/pattern_formatter.h>

namespace varzo_test {

LogCapture::LogCapture(std::shared_ptr<spdlog::logger> logger)
    : m_logger(std::move(logger))
    , m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64))
{
    // The buffer holds the latest 64 records; older ones drop out.
    m_sink->set_pattern("%l|%n|%v");
    m_logger->sinks().push_back(m_sink);
}

LogCapture::~LogCapture()
{
    auto& sinks = m_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
}

std::vector<std::string> LogCapture::lines() const
{
    auto out = m_sink->last_formatted();
    for (auto& line : out) {
        // The formatter ends each record with a line break, which would spoil comparisons.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
    }
    return out;
}

}
