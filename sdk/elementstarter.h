#pragma once

#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

// Starts elements added to a running pipeline on a GStreamer thread: opening a camera or an
// encoder takes tens of milliseconds that the GUI thread spends on the server's answers instead.
// Batches run one after another in the order they were given.
class ElementStarter {
public:
    ElementStarter();
    ~ElementStarter();  // waits for the batches still running
    ElementStarter(const ElementStarter&) = delete;
    ElementStarter& operator=(const ElementStarter&) = delete;

    // Brings each element to its parent's state, in the order given (downstream first, so that
    // nothing pushes into an element that is not running yet). `pipeline` is their parent.
    void start(GstElement* pipeline, const std::vector<GstElement*>& downstreamFirst);
    // Returns once every batch given so far has run; the pipeline may then be stopped.
    void wait();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
