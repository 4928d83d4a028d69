/*
 * Runs build_manifest() on a pthread with a larger stack and hands the result back through a Job
 * on the caller's stack. The caller joins before it returns or reads the Job, so the thread never
 * outlives it.
 */
#include "lib/manifest_thread.hpp"

#include <memory>
#include <optional>
#include <pthread.h>

namespace app_lib {

namespace {
struct Job {
    std::optional<AppManifest> result;
};

void* build(void* data)
{
    auto* job = static_cast<Job*>(data);
    try {
        job->result = build_manifest(embedded_assets());
    } catch (...) {
        // An exception must not leave a pthread start routine; the empty result tells the caller
        // to report Aborted.
        job->result.reset();
    }
    return nullptr;
}
}

std::expected<AppManifest, ManifestFailure> build_manifest_on_thread()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return std::unexpected(ManifestFailure::NoThread);
    pthread_attr_setstacksize(&attr, kManifestStack);
    Job job;
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(ManifestFailure::NoThread);
    pthread_join(thread, nullptr);
    if (!job.result)
        return std::unexpected(ManifestFailure::Aborted);
    return std::move(*job.result);
}

}
