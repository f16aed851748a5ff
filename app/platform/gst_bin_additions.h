// What a branch being built added to a bin: its elements and the request pads it took. Unless
// the branch is kept, all of it is taken back when this ends (pads released, elements stopped and
// removed), so a branch that fails half-way leaves the bin as it found it.
#pragma once

#include "platform/gst_runtime.h"

#include <gst/gst.h>

#include <initializer_list>
#include <vector>

namespace norvu {

class GstBinAdditions {
  public:
    explicit GstBinAdditions(GstBin* bin);  // holds its own reference to the bin
    ~GstBinAdditions();
    GstBinAdditions(const GstBinAdditions&) = delete;
    GstBinAdditions& operator=(const GstBinAdditions&) = delete;

    // Adds the elements in order, taking their floating references. Throws StateError when the
    // bin refuses one; those not yet added are freed, those added are taken back with the rest.
    void add(std::initializer_list<GstElement*> elements);
    // Requests a pad of an element of the bin; it is released again unless the branch is kept.
    // Null when the element has no such pad to give. The pad is valid while this object lives.
    GstPad* requestPad(GstElement* element, const char* name);
    // The branch is complete: what was added stays.
    void keep();

  private:
    struct RequestedPad {
        gst::ObjectPtr<GstElement> element;
        gst::ObjectPtr<GstPad> pad;
    };
    void _takeBack();

    gst::ObjectPtr<GstBin> _bin;
    std::vector<GstElement*> _elements;  // owned by the bin until taken back
    std::vector<RequestedPad> _pads;
    bool _kept = false;
};

}  // namespace norvu
