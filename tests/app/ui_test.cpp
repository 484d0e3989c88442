// The palette, the factories' looks and the engine and text functions of Ui.

#include "app/shell/ui.h"
#include "app/shell/flow_layout.h"
#include "app_test_support.h"

#include "core/facade/demo.h"

#include <QtTest>

using namespace Tarrow::App;
using Tarrow::App::Testing::DataFolder;

// The factories of Ui hand back plain pointers to widgets without a parent, so each test has to
// own what it makes, through a unique_ptr, a parent or an explicit delete.
class UiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }

    void PaletteIsFixed() {
        const std::pair<QColor, const char*> cases[] = {
            {Ui::Bg, "#0d1117"},     {Ui::Panel, "#0f141b"},  {Ui::Card, "#11161d"}, {Ui::Line, "#232a33"},
            {Ui::Ink, "#c9d1d9"},    {Ui::Muted, "#7d8590"},  {Ui::Dim, "#586069"},  {Ui::Green, "#7ee787"},
            {Ui::Amber, "#d9a441"},  {Ui::Purple, "#a371f7"}, {Ui::Blue, "#58a6ff"}, {Ui::Yellow, "#f0c040"},
            {Ui::Orange, "#e0873a"}, {Ui::Red, "#e5534b"},    {Ui::Olive, "#4d5f3a"}};
        for (const auto& [color, hex] : cases) {
            // name() gives only red, green and blue, so a half-transparent colour would still
            // match its hex text; the alpha check below closes that gap.
            QCOMPARE(color.name(), QString(hex));
            QCOMPARE(color.alpha(), 255);
        }
        // Clear is told apart by its alpha alone; its colour part does not matter and is not
        // checked.
        QCOMPARE(Ui::Clear.alpha(), 0);
    }

    void ButtonLooks() {
        struct Case {
            Button* b;
            const char* bg;
            const char* fg;
            const char* border;
            int weight;
        };
        // A null background stands for a button without a fill, which is tested by alpha 0 instead
        // of a colour. Of the four kinds, Primary alone is bold and has a border in the colour of
        // its fill.
        const Case cases[] = {{Ui::Primary("Go"), "#d9a441", "#14171c", "#d9a441", 700},
                              {Ui::AddFiles("Go"), "#2f2440", "#a371f7", "#46356b", 400},
                              {Ui::Nav("Go"), "#12313c", "#58a6ff", "#1d5266", 400},
                              {Ui::Ghost("Go"), nullptr, "#7d8590", "#232a33", 400}};
        for (const Case& c : cases) {
            if (c.bg)
                QCOMPARE(c.b->Background().name(), QString(c.bg));
            else
                QCOMPARE(c.b->Background().alpha(), 0);
            QCOMPARE(c.b->Label()->Foreground().name(), QString(c.fg));
            QCOMPARE(c.b->BorderBrush().name(), QString(c.border));
            QCOMPARE(c.b->BorderThickness(), 1);
            QCOMPARE(c.b->Padding(), Thickness(14, 7));
            QCOMPARE(c.b->CornerRadius(), 2.0);
            QCOMPARE(c.b->Label()->Weight(), c.weight);
            QCOMPARE(c.b->Label()->Size(), 12.0);
            QCOMPARE(c.b->Label()->Families(), Ui::Mono());
            QCOMPARE(c.b->cursor().shape(), Qt::PointingHandCursor);
            // The table holds plain pointers, so each button is freed once its checks are done.
            delete c.b;
        }
        // A link is a button stripped of padding and border, so that it sits in a line of text;
        // the underline and the blue mark it as clickable.
        std::unique_ptr<Button> link(Ui::Link("more"));
        QCOMPARE(link->Padding(), Thickness(0));
        QCOMPARE(link->BorderThickness(), 0);
        QVERIFY(link->Label()->Underlined());
        QCOMPARE(link->Label()->Size(), 11.0);
        QCOMPARE(link->Label()->Foreground(), Ui::Blue);
    }

    void ButtonClickReachesHandlerThroughContent() {
        std::unique_ptr<Button> b(Ui::Primary("Press"));
        // A widget that was never shown has not been sized by a layout. Giving it its hint first
        // makes the centre a point within the button's real shape.
        b->resize(b->sizeHint());
        int clicks = 0;
        QObject::connect(b.get(), &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(b.get(), Qt::LeftButton, {}, b->rect().center());
        QCOMPARE(clicks, 1);
        // 28 is twice the horizontal padding of 14 that ButtonLooks expects.
        QVERIFY(b->sizeHint().width() > 28);  // the label plus the padding on both sides
    }

    // The two chips differ in count and in both flags. Count 0 with the last flag set gives an
    // amber dash in an unfilled badge; count 12 with the third flag set gives a purple number on a
    // fill, a bold white name and an amber border.
    void ToolChipCountBadge() {
        std::unique_ptr<Button> empty(Ui::ToolChip("The Lab", 0, false, true));
        TextBlock* dash = Testing::FindText(empty.get(), "–");
        QVERIFY(dash);
        QCOMPARE(dash->Foreground(), Ui::Amber);
        // The badge is reached through its text, so the text must be its direct child. The cast
        // gives null for any other kind of parent, which the next check catches.
        auto* badge = qobject_cast<Box*>(dash->parentWidget());
        QVERIFY(badge);
        QCOMPARE(badge->Background().alpha(), 0);
        QCOMPARE(badge->BorderBrush(), Ui::Amber);
        QCOMPARE(badge->CornerRadius(), 9.0);

        std::unique_ptr<Button> full(Ui::ToolChip("The Lab", 12, true, false));
        TextBlock* count = Testing::FindText(full.get(), "12");
        QVERIFY(count);
        QCOMPARE(count->Foreground(), Ui::Purple);
        QCOMPARE(qobject_cast<Box*>(count->parentWidget())->Background().name(), QString("#2f2440"));
        TextBlock* name = Testing::FindText(full.get(), "The Lab");
        QCOMPARE(name->Foreground(), Ui::White);
        QCOMPARE(name->Weight(), 700);
        QCOMPARE(full->BorderBrush(), Ui::Amber);
        // Space is left on the right and below only, so neighbouring chips and wrapped lines stay
        // 8 apart without an indent at the start.
        QCOMPARE(full->Margin(), Thickness(0, 0, 8, 8));
    }

    // An empty detail or tag is left out altogether rather than added as an empty text: one text
    // in the bare pill, three in the full one.
    void ReportPillParts() {
        std::unique_ptr<Button> bare(Ui::ReportPill("Lag", "", false, ""));
        QCOMPARE(Testing::Texts(bare.get()).size(), 1);
        QCOMPARE(Testing::Texts(bare.get()).front()->Foreground(), Ui::Muted);
        std::unique_ptr<Button> full(Ui::ReportPill("Lag", "3 pages", true, "NEW"));
        QCOMPARE(Testing::Texts(full.get()).size(), 3);
        QCOMPARE(Testing::FindText(full.get(), "3 pages")->Foreground(), Ui::Muted);
        QCOMPARE(Testing::FindText(full.get(), "NEW")->Foreground(), Ui::Blue);
        QCOMPARE(full->Background().name(), QString("#1b2230"));
        QCOMPARE(full->CornerRadius(), 11.0);
    }

    void TipOnlyWithText() {
        std::unique_ptr<Button> b(Ui::Ghost("x"));
        // Tip returns the widget it was given, so it can be wrapped around a factory call. An
        // empty text leaves the tooltip unset.
        QCOMPARE(Ui::Tip(b.get(), ""), b.get());
        QVERIFY(b->toolTip().isEmpty());
        Ui::Tip(b.get(), "hello");
        QCOMPARE(b->toolTip(), QString("hello"));
    }

    void EngineTable() {
        // The table maps a stored label to the name shown, a colour and whether it counts. "Google
        // AIO" is thus displayed as "Google AI Overview", while ranks and counts keep using the
        // stored label.
        const Ui::EngineShown aio = Ui::EngineInfo("Google AIO");
        QCOMPARE(aio.Text, QString("Google AI Overview"));
        QCOMPARE(aio.Brush, Ui::Amber);
        QVERIFY(aio.Counted);
        const Ui::EngineShown spoof = Ui::EngineInfo("Perplexity (spoof)");
        QCOMPARE(spoof.Text, QString("Perplexity (spoofed)"));
        QVERIFY(!spoof.Counted);
        // Labels outside the table, in any case, are shown as they are and judged by Counted.
        const Ui::EngineShown lower = Ui::EngineInfo("chatgpt");
        // The lookup respects case: "chatgpt" misses the entry for "ChatGPT" and falls back to its
        // own text in the muted colour.
        QCOMPARE(lower.Text, QString("chatgpt"));
        QCOMPARE(lower.Brush, Ui::Muted);
        QVERIFY(lower.Counted);
        QVERIFY(!Ui::EngineInfo("Other (unverified)").Counted);

        QCOMPARE(Ui::EngineRank("Google AIO"), 0);
        QCOMPARE(Ui::EngineRank("Perplexity (spoof)"), 6);
        QCOMPARE(Ui::EngineRank("Bing Copilot"), 7);
        // Rank decides the order, not the count: "Google AIO" with 2 comes before "ChatGPT" with
        // 4. Alpha and Zeta go last, with Alpha first although Zeta was given before it.
        const Ui::EngineCounts ordered = Ui::InOrder(
            {{"Zeta", 1}, {"ChatGPT", 4}, {"Alpha", 2}, {"Google AIO", 2}, {"Claude (unverifiable)", 1}});
        QStringList labels;
        for (const auto& [label, n] : ordered) labels << Ui::Q(label);
        QCOMPARE(labels, QStringList({"Google AIO", "ChatGPT", "Claude (unverifiable)", "Alpha", "Zeta"}));

        // The summary sorts its entries itself, so the caller may pass them in any order, and it
        // uses display names.
        QCOMPARE(Ui::EngineSummary({{"ChatGPT", 4}, {"Google AIO", 2}}),
                 std::string("Google AI Overview:2, ChatGPT:4"));
        QCOMPARE(Ui::EngineSummary({}), std::string());
        // The number is written without a thousands separator.
        QCOMPARE(Ui::EngineSummary({{"DuckAssist", 12345}}), std::string("DuckAssist:12345"));
    }

    void TimeTexts() {
        // The hour is cut, not rounded: 11:59:59 stays 11am and 14:05 becomes 2pm. Midnight and
        // noon both read 12, with am and pm. Days lose their leading zero, and text that is not a
        // time comes back unchanged.
        const std::pair<const char*, const char*> win[] = {{"2025-03-07T14:05:00", "Mar 7, 2pm"},
                                                           {"2025-01-02T00:30:00", "Jan 2, 12am"},
                                                           {"2025-12-31T12:00:00", "Dec 31, 12pm"},
                                                           {"2025-12-31T11:59:59", "Dec 31, 11am"},
                                                           {"n/a", "n/a"},
                                                           {"", ""}};
        for (const auto& [in, out] : win) QCOMPARE(Ui::Win(in), std::string(out));
        // Despite the name, seconds are kept; only the T between date and time becomes a space.
        QCOMPARE(Ui::Min("2025-01-02T03:04:05"), std::string("2025-01-02 03:04:05"));
        QCOMPARE(Ui::Min(""), std::string());
    }

    void ShownHostOnlyForHosts() {
        DataFolder data;
        Tarrow::Core::Demo::SetOn(true);
        const std::string shown = Ui::ShownHost("example.com");
        // Checked before comparing with Demo::Host, since two unchanged names would also be equal.
        QVERIFY(shown != "example.com");
        QCOMPARE(shown, Tarrow::Core::Demo::Host("example.com"));
        // A dot alone does not make a host: "a.b (old)" and "a b.c" contain spaces and are kept,
        // as is "localhost", which has no dot. Labels such as "All properties" therefore survive
        // demo mode.
        for (const char* kept : {"All properties", "localhost", "a.b (old)", "a b.c", ""})
            QCOMPARE(Ui::ShownHost(kept), std::string(kept));
        // Switched off while the data folder still exists, and used to show that the same name
        // then passes through unchanged.
        Tarrow::Core::Demo::SetOn(false);
        QCOMPARE(Ui::ShownHost("example.com"), std::string("example.com"));
    }

    void LayoutFactories() {
        // A null entry is skipped, so three arguments give two children. This lets a caller leave
        // out an optional part in place.
        std::unique_ptr<Stack> row(Ui::Row({Ui::T("a", 12), nullptr, Ui::T("b", 12)}));
        QCOMPARE(row->Children().size(), 2);
        QCOMPARE(row->Spacing(), 8);
        QCOMPARE(row->Orientation(), Qt::Horizontal);
        std::unique_ptr<Stack> col(Ui::Col(3, {Ui::T("a", 12)}));
        QCOMPARE(col->Spacing(), 3);
        std::unique_ptr<Box> line(Ui::Hairline(2, Ui::Olive));
        QCOMPARE(line->height(), 2);
        QCOMPARE(line->Background(), Ui::Olive);
        std::unique_ptr<Ellipse> dot(Ui::Dot(Ui::Red));
        QCOMPARE(dot->Fill(), Ui::Red);
        // contentsRect leaves out the margins, so this measures the area of the disc itself,
        // whatever space lies around it.
        QCOMPARE(dot->contentsRect().size(), QSize(8, 8));
    }

    void BorderOnSomeSides() {
        // A left side 3 wide and a bottom one 2 wide, between a margin of 1 and a padding of 4.
        for (const double radius : {0.0, 8.0}) {
            Box box;
            box.SetBackground(Ui::Red)->SetBorder(Ui::Green, {3, 0, 0, 2})->SetPadding(4)->SetMargin(1);
            box.SetCornerRadius(radius);
            // Each side adds margin, border and padding: left 1 + 3 + 4 = 8, top and right 1 + 0 +
            // 4 = 5, bottom 1 + 2 + 4 = 7.
            QCOMPARE(box.contentsMargins(), QMargins(8, 5, 5, 7));
            QCOMPARE(box.BorderSides(), Thickness(3, 0, 0, 2));
            box.resize(40, 30);
            QImage image(box.size(), QImage::Format_ARGB32);
            // Starting from transparent pixels makes whatever the box does not paint compare equal
            // to Clear.
            image.fill(Qt::transparent);
            // Passing DrawChildren alone leaves out the window background, which would otherwise
            // fill the margin and hide where the box ends.
            box.render(&image, {}, {}, QWidget::DrawChildren);
            // The points lie on both sides of each edge. Across the 40 pixels, x 0 is margin, 1 to
            // 3 the left side, 4 to 38 the fill and 39 margin. Down the 30, y 1 to 26 is fill, 27
            // and 28 the bottom side and 29 margin.
            const std::tuple<int, int, QColor> pixels[] = {
                {0, 15, Ui::Clear},  {1, 15, Ui::Green},  {3, 15, Ui::Green},  {4, 15, Ui::Red},
                {20, 1, Ui::Red},    {38, 15, Ui::Red},   {39, 15, Ui::Clear}, {20, 26, Ui::Red},
                {20, 27, Ui::Green}, {20, 28, Ui::Green}, {20, 29, Ui::Clear}};
            for (const auto& [x, y, color] : pixels) {
                QVERIFY2(image.pixelColor(x, y) == color, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
            // Rounded, the corners stay outside, and the left side follows the bend into the bottom
            // one without spilling over the top corner.
            const bool round = radius > 0;
            // Each line compares a yes or no about the pixel with the wanted answer, so it serves
            // both radii. At (38, 1) the square box shows its red fill, while the one with radius
            // 8 leaves the pixel clear.
            QCOMPARE(image.pixelColor(1, 1) == Ui::Clear, round);
            QCOMPARE(image.pixelColor(38, 1) == Ui::Clear, round);
            QCOMPARE(image.pixelColor(4, 4) == Ui::Red, !round);
        }
        Box even;
        // A single number sets all four sides, and with no margin or padding the contents start
        // right after the border.
        even.SetBorder(Ui::Line, 2);
        QCOMPARE(even.BorderSides(), Thickness(2));
        QCOMPARE(even.BorderThickness(), 2);
        QCOMPARE(even.contentsMargins(), QMargins(2, 2, 2, 2));
    }

    void FlowLayoutWraps() {
        // Three controls 50 wide, 20 high: the width decides how many share a line.
        QWidget panel;
        // Created with the panel as parent, the layout belongs to it, and adding the items hands
        // those to the panel too, so nothing is deleted by hand.
        auto* flow = new FlowLayout(&panel);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new QWidget;
            item->setFixedSize(50, 20);
            flow->addWidget(item);
            items << item;
        }
        panel.show();
        // There is no gap between controls, so 150 holds exactly three. One pixel less moves the
        // third to a second line, height 40, and at 99 two no longer fit, giving three lines and
        // 60. At 30, narrower than one control, each still gets its own line.
        const std::tuple<int, int, QPoint, QPoint> cases[] = {{200, 20, {50, 0}, {100, 0}},
                                                              {150, 20, {50, 0}, {100, 0}},
                                                              {149, 40, {50, 0}, {0, 20}},
                                                              {99, 60, {0, 20}, {0, 40}},
                                                              {30, 60, {0, 20}, {0, 40}}};
        for (const auto& [width, height, second, third] : cases) {
            // The height promised for a width and the positions given at that width have to agree,
            // or the panel would cut off its last line.
            QCOMPARE(flow->heightForWidth(width), height);
            flow->setGeometry(QRect(0, 0, width, height));
            QCOMPARE(items[0]->pos(), QPoint(0, 0));
            QCOMPARE(items[1]->pos(), second);
            QCOMPARE(items[2]->pos(), third);
        }
        QVERIFY(panel.hasHeightForWidth());
        // The minimum is the size of one control, not of the row, so the panel can shrink until
        // every control has its own line.
        QCOMPARE(flow->minimumSize(), QSize(50, 20));
        items[1]->hide();  // a hidden control takes no room
        // The two controls left need exactly 100, so they share one line; counting the hidden one
        // would give 40.
        QCOMPARE(flow->heightForWidth(100), 20);
    }

    void TrimmedTextKeepsItsText() {
        std::unique_ptr<QWidget> eyebrow(
            Ui::Eyebrow("CRAWLERS", "a very long note that cannot fit in the width", Ui::Blue));
        auto* note = eyebrow->findChild<TextBlock*>("eyebrowNote");
        QVERIFY(note);
        QVERIFY(note->Trimmed());
        QCOMPARE(note->text(), QString("a very long note that cannot fit in the width"));
        // The smaller minimum is what allows a layout to squeeze the note below its full width and
        // so cut it.
        QVERIFY(note->minimumSizeHint().width() < note->sizeHint().width());
        eyebrow->resize(120, 30);
        eyebrow->show();
        // The note gets its narrow width from the layout, so the checks on the cut line wait until
        // the window is really up.
        QVERIFY(QTest::qWaitForWindowExposed(eyebrow.get()));
        QVERIFY(!note->grab().isNull());  // paints the cut line without fault
        // Cut, the line ends in "…" and the whole text is its tooltip; with room, no tooltip.
        QVERIFY(note->ShownLine().endsWith(QStringLiteral("…")));
        QCOMPARE(note->TipText(), note->text());
        eyebrow->resize(900, 30);
        // The new width reaches the note through the layout, possibly after the resize call
        // returns, so this is retried.
        QTRY_COMPARE(note->ShownLine(), note->text());
        QVERIFY(note->TipText().isEmpty());
    }

    void ACutTextAddsItselfToAGivenTip() {
        QWidget host;
        TextBlock* t = Ui::T("+1,234 since scan  ✕", 11, Ui::Amber, 700);
        // The host now owns the text and deletes it when the test ends.
        t->setParent(&host);
        t->SetTrimmed(true);
        t->setToolTip("Changed by the last scan.");
        t->setGeometry(0, 0, 30, 20);
        // At 30 wide the text is cut, so its full form comes first, then an empty line and the
        // given tip. At 600 it fits, and the given tip stands alone.
        QCOMPARE(t->TipText(), QString("+1,234 since scan  ✕\n\nChanged by the last scan."));
        t->setGeometry(0, 0, 600, 20);
        QCOMPARE(t->TipText(), QString("Changed by the last scan."));
    }

    void OneLineShowsBreaksAsSpacesAndControlsAsMarks() {
        // Line breaks and tabs become spaces; other control codes become a visible mark, found by
        // adding the code to 0x2400, so bell, code 7, gives 0x2407. Delete has its own mark,
        // 0x2421. Of the upper control range, 0x85 is a line break and gives a space, while 0x9b
        // gives the replacement character. The no-break space stays.
        const struct {
            QString in, out;
        } cases[] = {
            {"/plain/path", "/plain/path"},
            {QString("/a") + QChar(0x2028) + "b" + QChar(0x2029) + "c", "/a b c"},
            {"tab\there\r\nnext", "tab here  next"},
            {QString("nul") + QChar(0) + "bell\a", QString("nul") + QChar(0x2400) + "bell" + QChar(0x2407)},
            {QString("del\x7f"), QString("del") + QChar(0x2421)},
            {QString("c1") + QChar(0x9b) + QChar(0x85), QString("c1") + QChar(0xfffd) + " "},
            {QString("é ü 日本 ") + QChar(0x00a0), QString("é ü 日本 ") + QChar(0x00a0)},
        };
        // Each character is replaced by exactly one, so the carriage return and line feed pair
        // yields two spaces.
        for (const auto& c : cases) QCOMPARE(OneLine(c.in), c.out);

        // A cut text block paints one line whatever it holds; the tooltip keeps the text.
        const QString path = QString("/notes/line") + QChar(0x2028) + "separator";
        TextBlock* t = Ui::T(path, 12);
        std::unique_ptr<TextBlock> owned(t);
        t->SetTrimmed(true);
        // The separator in the path would start a second line if it were painted as it is; the
        // height of a single line shows that it is not.
        QCOMPARE(t->sizeHint().height(), t->fontMetrics().height());
        t->resize(20, t->sizeHint().height());
        // The tooltip holds the path with its separator unchanged, not the form made for painting.
        QCOMPARE(t->TipText(), path);
    }

    void LineHeightSpacesWrappedLines() {
        TextBlock* t = Ui::T("one two three four five six seven eight nine ten", 11.5, Ui::Muted);
        std::unique_ptr<TextBlock> owned(t);
        t->setWordWrap(true);
        t->SetMargin({0, 8, 0, 16});
        t->SetLineHeight(17);
        // Room for one five-letter word and a space, too little for any two of these words
        // together.
        const int word = t->fontMetrics().horizontalAdvance("three ");
        // Wide enough for everything: one line; narrow: one word a line.
        QCOMPARE(t->heightForWidth(2000), 17 + 24);
        QCOMPARE(t->heightForWidth(word + 2), 10 * 17 + 24);
        QVERIFY(!t->grab().isNull());
    }
};

QTEST_MAIN(UiTest)
#include "ui_test.moc"
