#pragma once
// Counted event objects and the listeners they are handed to. The window events of the editor
// and the connection events of the drawing are both of this kind.
#include "vld/diagram/property.h"

inline constexpr GUID IID_IEvent = vld::com::MakeGuid("{83C0B4B9-BFBD-466B-8082-B9B086E00756}");
inline constexpr GUID IID_IEventRouter = vld::com::MakeGuid("{0122C05E-122A-46A0-939C-E67047CF00CA}");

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

// Sends an event on to whoever it is meant for: the connection between two ports, the
// viewport and the controller of a window. A router that keeps no listener list refuses
// listeners.
class IEventRouter : public IRefCount {
public:
    virtual BOOL RouteEvent(IEvent* event) = 0;
    virtual BOOL AddListener(IEventListener*) { return FALSE; }
    virtual BOOL RemoveListener(IEventListener*) { return FALSE; }
    virtual ~IEventRouter() = default;
};
