#pragma once

#include <QPoint>
#include <QRect>
#include <initializer_list>

// Keys and clicks as a person makes them: the X server's test extension takes
// them as if from the keyboard and the mouse, so they reach the program through
// the server and the platform (window activation, input focus, the matching of
// shortcuts) and never straight at a widget.
class TXTestInput
{
public:
    TXTestInput(); // the server named by DISPLAY
    ~TXTestInput();
    TXTestInput(const TXTestInput&) = delete;
    TXTestInput& operator=(const TXTestInput&) = delete;

    // Connected, with the test extension.
    bool Ready() const { return FDisplay && FHasXTest; }
    // Presses and lets go of a key given by its X name ("Return", "Tab", "x",
    // "1"), with the keys of held ("Alt_L") down around it.
    void Key(const char* name, std::initializer_list<const char*> held = {});
    // One key a character: lower-case letters and digits.
    void Type(const char* text);
    // The left button pressed and let go at a point of the screen.
    void Click(QPoint global);
    // Another program's window, at a place of the screen, takes the keyboard,
    // as a window manager gives it when the user clicks it; until Dismiss.
    void FocusAnotherProgram(QRect where);
    void Dismiss();

private:
    void Press(const char* name, bool down);
    void Flush();

    void* FDisplay = nullptr; // Display*, kept out of this header with its macros
    bool FHasXTest = false;
    unsigned long FOther = 0; // Window
};
