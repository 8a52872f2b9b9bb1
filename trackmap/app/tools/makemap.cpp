// Makes the map the screenshot script opens: a camera picture drawn here (a lit arena seen from
// above), eight regions and a void region over it, and the demo target sets.
//   kdmap-makemap <map.kdm>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <filesystem>

#include "vld/msgbox.h"
#include "vld/qt_image_codec.h"
#include "vld/trackmap/kdmapmodel.h"
#include "vld/program_start.h"

namespace {

// Everything is drawn in picture pixels, later shapes covering earlier ones. The zones, void areas
// and first target in main are placed by eye over these same coordinates, so moving the well, nest
// or LEDs means moving their numbers there too.
QImage CameraPicture() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient light(QPointF(320, 240), 420);
    light.setColorAt(0, QColor(112, 104, 92));
    light.setColorAt(1, QColor(38, 36, 34));
    p.fillRect(image.rect(), light);
    // The arena floor with its tiles, a water well and a nest box.
    p.setPen(QPen(QColor(150, 140, 120), 6));
    p.setBrush(QColor(86, 80, 70));
    p.drawRoundedRect(QRectF(40, 30, 560, 420), 30, 30);
    p.setPen(QPen(QColor(70, 66, 58), 1));
    // The floor spans x 40 to 600 and its 6 pixel outline reaches 3 pixels inwards, so lines
    // running from 34 to 446 stop just short of it.
    for (int x = 80; x < 600; x += 40) p.drawLine(x, 34, x, 446);
    for (int y = 70; y < 450; y += 40) p.drawLine(44, y, 596, y);
    p.setPen(QPen(QColor(40, 60, 80), 3));
    p.setBrush(QColor(70, 110, 140));
    p.drawEllipse(QPointF(520, 380), 34, 34);
    p.setBrush(QColor(120, 90, 60));
    p.setPen(QPen(QColor(60, 44, 30), 3));
    p.drawRect(QRectF(70, 60, 90, 70));
    // The animal's head-stage LEDs.
    for (const auto& [at, colour] : {std::pair{QPointF(330, 250), QColor(255, 60, 60)},
                                    std::pair{QPointF(344, 262), QColor(60, 255, 90)}}) {
        // The gradient radius equals the ellipse radius, so the glow has faded out at the edge;
        // full colour sits 0.3 * 9 = 2.7 pixels from the centre.
        QRadialGradient glow(at, 9);
        glow.setColorAt(0, Qt::white);
        glow.setColorAt(0.3, colour);
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(at, 9, 9);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    QGuiApplication app(argc, argv);
    // Checked after the application object is built, because Qt takes its own options out of argc
    // first.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kdmap-makemap <map.kdm>\n");
        return 2;
    }
    // Answers every message box with yes and prints its text, so a run from a script doesn't wait
    // for a click.
    vld::ui::setMessageBoxPresenter([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "kdmap-makemap: %s\n", text.c_str());
        return static_cast<int>(vld::ui::IDYES);
    });
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    const std::string picture = (out.parent_path() / "arena.jpg").string();
    // The picture must be on disk before the map loads it by path below; an existing arena.jpg
    // beside the map is replaced.
    if (!CameraPicture().save(QString::fromStdString(picture), "JPG", 92)) return 1;

    vld::qt::QtImageCodec codec;
    CKDMapModel map(&codec);
    if (!map.GetParser() || !map.CacheImageFile(picture) || !map.SetNewBackgroundImage()) return 1;
    map.m_defaultImage = false;
    // Regions 1 to 8 as a ring of zones around the centre, two void areas over the well and the nest.
    const int b = map.m_border;
    // Corners are in picture pixels without the border; the loop adds b to both coordinates.
    const POINT zones[8][4] = {
        {{60, 50}, {200, 50}, {200, 160}, {60, 160}},     {{230, 50}, {410, 50}, {410, 140}, {230, 140}},
        {{440, 50}, {580, 50}, {580, 160}, {440, 160}},   {{450, 190}, {580, 190}, {580, 300}, {450, 300}},
        {{420, 330}, {470, 430}, {330, 430}, {360, 330}}, {{200, 330}, {300, 330}, {290, 430}, {150, 430}},
        {{60, 320}, {170, 320}, {130, 430}, {60, 430}},   {{60, 190}, {180, 190}, {180, 290}, {60, 290}},
    };
    // Regions are numbered from 1 because 0 marks the void areas below.
    for (int n = 0; n < 8; ++n) {
        std::vector<POINT> points;
        for (const POINT& pt : zones[n]) points.push_back({pt.x + b, pt.y + b});
        map.AddImportedPolygon(n + 1, points);
    }
    map.AddImportedPolygon(0, {{480 + b, 350 + b}, {560 + b, 350 + b}, {560 + b, 415 + b}, {480 + b, 415 + b}});
    // Matches the nest rectangle exactly, 70 + 90 = 160 by 60 + 70 = 130, and lies wholly inside
    // region 1.
    map.AddImportedPolygon(0, {{70 + b, 60 + b}, {160 + b, 60 + b}, {160 + b, 130 + b}, {70 + b, 130 + b}});
    // Sits on the centre of the red LED.
    map.AddDemoTargets(330 + b, 250 + b, 1);
    map.AddDemoTargets(250 + b, 230 + b, 3);
    if (!map.OnSaveMapFile(out.string())) return 1;
    std::printf("%s\n", out.c_str());
    return 0;
}
