#pragma once
// Captures the records of one spdlog logger for the life of the object, as "level|logger|text".

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace varzo_test {

class LogCapture {
public:
    explicit LogCapture(std::shared_ptr<spdlog::logger> logger);
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();
    [[nodiscard]] std::vector<std::string> lines() const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

}
