#pragma once
// Counted event objects and the listeners they are handed to. The window events of the editor
// and the connection events of the drawing are both of this kind.
#include "vld/diagram/property.h"

inline constexpr GUID IID_IEvent = vld::com::MakeGuid("{83C0B4B9-BFBD-466B-8082-B9B086E00756}");

class IEvent;

// A listener: events ask it (QueryGuid) for the listener interface whose handler they call.
class IEventListener : public IQueryGuid, public IRefCount {
public:
    virtual BOOL HandleEvent(IEvent* event) = 0;

protected:
    ~IEventListener() = default;
};

class IEvent : public IQueryGuid, public IRefCount {
public:
    virtual BOOL Dispatch(IEventListener* listener) = 0;
    virtual ~IEvent() = default;
};
