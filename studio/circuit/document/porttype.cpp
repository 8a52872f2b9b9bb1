/*
 * Maps a port's type letter to a display colour. COLORREF keeps red in the low byte, so 0x0000C0
 * is a dark red; unlisted letters give white.
 */
#include "vld/circuit/porttype.h"

COLORREF PortTypeColor(char type) {
    switch (type) {
    case '2': return 0x0000C0;
    case 'A': return 0xC0C0C0;
    case 'B': return 0x8000C0;
    case 'D': return 0x8000FF;
    case 'F':
    case 'T': return 0x00FFFF;
    case 'H':
    case 'J':
    case 'K': return 0x202020;
    case 'I': return 0x808000;
    case 'L': return 0x00FF00;
    case 'M': return 0xFF0080;
    case 'P': return 0x800080;
    case 'S': return 0xFFFF00;
    default: return 0xFFFFFF;
    }
}
