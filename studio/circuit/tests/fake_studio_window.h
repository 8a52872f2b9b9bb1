/*
 * Stands in for the real window behind IStudioWindow by turning requests into public fields that a
 * test can preset or read back. A scoped guard swaps the window held by SetStudioMainWindow and
 * GetStudioMainWindow, so code that fetches the main window reaches the fake. The guard holds only
 * raw pointers, so both the installed window and the earlier one must outlive it.
 */
#pragma once
// A main window for the document's automation tests: keeps its rectangle, visibility, state
// and style, and records what it was asked to do.
#include <string>
#include <vector>

#include "vld/circuit/studiowindow.h"

class FakeStudioWindow : public IStudioWindow {
public:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Posted&) const = default;
    };

    // The size becomes right and bottom edges: x = 10 with cx = 100 stores right = 110.
    void SetWindowPos(int x, int y, int cx, int cy) override {
        rect = {x, y, x + cx, y + cy};
        ++moves;
    }
    RECT GetWindowRect() const override { return rect; }
    // No case leaves iconic and zoomed both true. Hiding keeps them, so a hidden maximized window
    // still reports zoomed; codes under default, such as SW_SHOW, change visibility alone.
    void ShowWindow(int code) override {
        shows.push_back(code);
        switch (code) {
        case SW_HIDE: visible = false; break;
        case SW_SHOWMINIMIZED: case SW_MINIMIZE: visible = true; iconic = true; zoomed = false; break;
        case SW_MAXIMIZE: visible = true; iconic = false; zoomed = true; break;
        case SW_SHOWNORMAL: case SW_RESTORE: visible = true; iconic = false; zoomed = false; break;
        default: visible = true; break;
        }
    }
    bool IsWindowVisible() const override { return visible; }
    bool IsIconic() const override { return iconic; }
    bool IsZoomed() const override { return zoomed; }
    void UpdateWindow() override { log += "update;"; }
    void SetTopMost(bool on) override { log += on ? "topmost;" : "nottopmost;"; }
    void SetForegroundWindow() override { log += "foreground;"; }
    DWORD GetStyle() const override { return style; }
    // Removal comes first, so a bit named in both masks ends up set.
    void ModifyStyle(DWORD remove, DWORD add) override { style = (style & ~remove) | add; }
    void RedrawFrame() override { ++frameRedraws; }
    bool AnyPopups() const override { return popups > 0; }
    void ClosePopups() override {
        cancelsSent += popups;
        popups = 0;
    }
    void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        posted.push_back({message, wParam, lParam});
    }
    void SetUserControl(bool user) override { userControl = user; }

    RECT rect{0, 0, 800, 600};
    bool visible = false, iconic = false, zoomed = false;
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    int popups = 0, cancelsSent = 0, moves = 0, frameRedraws = 0;
    int userControl = -1;  // -1 until set
    std::vector<int> shows;
    std::vector<Posted> posted;
    std::string log;
};

// Installs a window as the studio's main window for a scope, then puts back the one before.
class ScopedStudioWindow {
public:
    // The initializer reads the earlier window before the body replaces it; nested guards must
    // therefore end in reverse order.
    explicit ScopedStudioWindow(IStudioWindow* window) : previous_(GetStudioMainWindow()) {
        SetStudioMainWindow(window);
    }
    ~ScopedStudioWindow() { SetStudioMainWindow(previous_); }
    ScopedStudioWindow(const ScopedStudioWindow&) = delete;
    ScopedStudioWindow& operator=(const ScopedStudioWindow&) = delete;

private:
    IStudioWindow* previous_;
};
