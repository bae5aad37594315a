#pragma once

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// Runs the state changes of elements added to a running pipeline on a GStreamer thread: opening a
// camera or an encoder takes tens of milliseconds that the GUI thread spends on the server's
// answers instead. Jobs run one after another in the order they were given.
class ElementStarter {
public:
    ElementStarter();
    ~ElementStarter();  // waits for the jobs still running
    ElementStarter(const ElementStarter&) = delete;
    ElementStarter& operator=(const ElementStarter&) = delete;

    // Runs `job` on a thread of GStreamer's pool once every job given before it has run.
    // `pipeline` is the pipeline the job works on; it is kept alive until the job has run.
    void start(GstElement* pipeline, std::function<void()> job);
    // Returns once every job given so far has run; the pipeline may then be stopped.
    void wait();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
