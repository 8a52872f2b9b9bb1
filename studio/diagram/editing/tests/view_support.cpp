/*
 * Binds window messages and one command to the controllers' handlers; what the derived map lacks
 * goes to its base map.
 */
#include "view_support.h"

BEGIN_MESSAGE_MAP(TestController, CWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_PAINT()
    ON_WM_SETCURSOR()
    ON_WM_KEYDOWN()
    ON_COMMAND(kZoomNormalId, OnZoomNormal)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(DerivedController, TestController)
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()
