/*
 * Feeds key presses, pointer moves and clicks to the X server through its test extension, on a
 * connection of its own. Key, text and click actions queue their fake events and end in one
 * synchronising call. A plain window can be held to take the input focus; its id is zero while
 * there is none.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <iterator>

namespace {

Display* Dpy(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

TXTestInput::TXTestInput() : FDisplay(XOpenDisplay(nullptr))
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The && keeps the query off a null connection, so a failed open leaves Ready() false.
    FHasXTest = FDisplay && XTestQueryExtension(Dpy(FDisplay), &event, &error, &major, &minor);
}

TXTestInput::~TXTestInput()
{
    if (!FDisplay)
        return;
    Dismiss();
    XCloseDisplay(Dpy(FDisplay));
}

void TXTestInput::Press(const char* name, bool down)
{
    // An unknown name has no key code: the result is 0 and no event is sent.
    const KeyCode code = XKeysymToKeycode(Dpy(FDisplay), XStringToKeysym(name));
    if (code != 0)
        XTestFakeKeyEvent(Dpy(FDisplay), code, down ? True : False, CurrentTime);
}

void TXTestInput::Flush()
{
    // Back only when the server has taken every event in: what the test waits
    // for next is the program's answer to them.
    XSync(Dpy(FDisplay), False);
}

void TXTestInput::Key(const char* name, std::initializer_list<const char*> held)
{
    for (const char* modifier : held)
        Press(modifier, true);
    Press(name, true);
    Press(name, false);
    // Let go in reverse order, so the modifier pressed first is released last.
    for (auto it = std::rbegin(held); it != std::rend(held); ++it)
        Press(*it, false);
    Flush();
}

void TXTestInput::Type(const char* text)
{
    for (const char* c = text; *c; ++c) {
        const char name[2] = {*c, 0};
        Press(name, true);
        Press(name, false);
    }
    Flush();
}

void TXTestInput::Click(QPoint global)
{
    XTestFakeMotionEvent(Dpy(FDisplay), -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(Dpy(FDisplay), 1, True, CurrentTime);
    XTestFakeButtonEvent(Dpy(FDisplay), 1, False, CurrentTime);
    Flush();
}

void TXTestInput::FocusAnotherProgram(QRect where)
{
    // FOther holds one window, so an earlier one must go before its id is overwritten.
    Dismiss();
    Display* display = Dpy(FDisplay);
    const int screen = DefaultScreen(display);
    FOther = XCreateSimpleWindow(display, RootWindow(display, screen), where.x(), where.y(),
                                 unsigned(where.width()), unsigned(where.height()), 0,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
    XMapRaised(display, FOther);
    // With no window manager the map is done when the server has it, so the
    // window can take the focus at once.
    XSync(display, False);
    XSetInputFocus(display, FOther, RevertToPointerRoot, CurrentTime);
    Flush();
}

void TXTestInput::Dismiss()
{
    if (!FOther)
        return;
    XDestroyWindow(Dpy(FDisplay), FOther);
    FOther = 0;
    Flush();
}
