// The X calls go through the framework's own late-bound Xlib functions, as
// its windows do; this file alone sees the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowManagerHints.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{
using namespace juce;

constexpr long netWmStateRemove = 0;
constexpr long requestFromApplication = 1;

struct StateAtoms
{
    Atom state, maximisedVertically, maximisedHorizontally, fullScreen;
};

// Looked up once: every look-up is a round trip to the X server, and the
// message thread asks on every move of the window. Creating them, where no
// window manager has, is harmless.
const StateAtoms& stateAtoms (::Display* display)
{
    static const StateAtoms atoms {
        XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE"),
        XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_VERT"),
        XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_HORZ"),
        XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE_FULLSCREEN")
    };
    return atoms;
}

::Window windowOf (ComponentPeer& peer)
{
    return (::Window) reinterpret_cast<std::uintptr_t> (peer.getNativeHandle());
}

// WM_NORMAL_HINTS as stored: flags, x, y, width, height, then the minimum and
// the maximum size, and nine more fields.
bool holdsSizeLimits (::Display* display, ::Window window, int width, int height)
{
    constexpr long fieldCount = 18;
    XWindowSystemUtilities::GetXProperty present (display, window, XA_WM_NORMAL_HINTS, 0, fieldCount, false, XA_WM_SIZE_HINTS);

    if (! (present.success && present.actualFormat == 32 && present.numItems == (unsigned long) fieldCount))
        return false;

    const auto* fields = unalignedPointerCast<const long*> (present.data);
    constexpr long limits = PMinSize | PMaxSize;

    return (fields[0] & limits) == limits
        && fields[5] == width && fields[6] == height
        && fields[7] == width && fields[8] == height;
}
} // namespace

void WindowManagerHints::askForFixedSize (ComponentPeer& peer)
{
    auto* display = XWindowSystem::getInstance()->getDisplay();
    const auto window = windowOf (peer);
    if (display == nullptr || window == 0)
        return;

    auto* x11 = X11Symbols::getInstance();
    const auto bounds = Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds());

    XWindowSystemUtilities::ScopedXLock lock;

    if (holdsSizeLimits (display, window, bounds.getWidth(), bounds.getHeight()))
        return;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // Position and size as the framework gives them, with the limits.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = bounds.getWidth();
        hints->height = hints->min_height = hints->max_height = bounds.getHeight();
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
    }
}

bool WindowManagerHints::leaveMaximisedOrFullScreen (ComponentPeer& peer)
{
    auto* display = XWindowSystem::getInstance()->getDisplay();
    const auto window = windowOf (peer);
    if (display == nullptr || window == 0)
        return false;

    auto* x11 = X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;

    const auto& atoms = stateAtoms (display);
    const std::array<Atom, 3> enlarging { atoms.maximisedVertically, atoms.maximisedHorizontally, atoms.fullScreen };

    std::vector<Atom> held;
    {
        XWindowSystemUtilities::GetXProperty state (display, window, atoms.state, 0, 64, false, XA_ATOM);
        if (! (state.success && state.actualFormat == 32 && state.actualType == XA_ATOM))
            return false;

        const auto* begin = unalignedPointerCast<const long*> (state.data);
        const auto* end = begin + state.numItems;

        for (const auto atom : enlarging)
            if (std::find (begin, end, (long) atom) != end)
                held.push_back (atom);
    }

    // The state belongs to the window manager: a client asks it by a message
    // to the root window, naming at most two states at a time.
    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));

    for (size_t i = 0; i < held.size(); i += 2)
    {
        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = window;
        message.message_type = atoms.state;
        message.format = 32;
        message.data.l[0] = netWmStateRemove;
        message.data.l[1] = (long) held[i];
        message.data.l[2] = i + 1 < held.size() ? (long) held[i + 1] : 0;
        message.data.l[3] = requestFromApplication;

        x11->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                         reinterpret_cast<XEvent*> (&message));
    }

    if (! held.empty())
        x11->xFlush (display);

    return ! held.empty();
}
