// Controls stay findable on the dark ground: check-box marks, the texts of disabled buttons and
// focus marks reach a contrast of 3:1 against what they are painted on.

#include "app/shell/theme.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include <QCheckBox>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;

namespace {

// The highest contrast between any pixel inside rect and the colour of the ground.
double BestContrast(const QImage& image, const QRect& rect, const QColor& ground) {
    // Starts at 1, the ratio of a colour to itself, so an empty rect or one filled with the ground
    // colour gives 1 and fails the callers' limit. QRect's bottom() and right() are the last row
    // and column inside it, hence the <= in both loops.
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, Contrast(image.pixelColor(x, y), ground));
    return best;
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The style is set before the palette, because changing the application style can put the
        // palette back to its default. Until the release below, style_ and the application both
        // hold the pointer; leaving it in style_ would delete the style twice.
        style_.reset(Theme::NewStyle());
        QApplication::setStyle(style_.get());
        QApplication::setPalette(Theme::Palette());
        style_.release();  // the application owns it now
    }

    void ContrastOfKnownPairs() {
        // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the
        // highest there is.
        QCOMPARE(Contrast(Qt::white, Qt::black), 21.0);
        QCOMPARE(Contrast(Ui::Bg, Ui::Bg), 1.0);
        // The palette's own pairs the marks are drawn with.
        QVERIFY(Contrast(Ui::Muted, Ui::Bg) >= kControlContrast);
        // Dim has to stay under the limit: lightening it past kControlContrast fails here.
        QVERIFY(Contrast(Ui::Dim, Ui::Bg) < kControlContrast);
    }

    // Renders a box for each of 12 cases (3 grounds, 2 states, enabled or not) and takes the best
    // pixel inside its mark, since one clear stroke is enough to find it.
    void CheckBoxMarksStandOut() {
        for (const QColor& ground : {Ui::Bg, Ui::Card, Ui::Panel})
            for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked})
                for (const bool enabled : {true, false}) {
                    QWidget host;
                    QPalette pal = host.palette();
                    pal.setColor(QPalette::Window, ground);
                    host.setPalette(pal);
                    host.setAutoFillBackground(true);
                    auto* box = new QCheckBox("I have read and accept these terms", &host);
                    box->setCheckState(state);
                    box->setEnabled(enabled);
                    (new QVBoxLayout(&host))->addWidget(box);
                    host.resize(400, 40);
                    // The host is never shown, so polishing and layout are asked for by hand; the
                    // box needs its final place before its mark is located.
                    host.ensurePolished();
                    host.layout()->activate();
                    const QImage image = host.grab().toImage();
                    QStyleOptionButton option;
                    option.initFrom(box);
                    // The style answers in the box's own coordinates, while the image is of the
                    // host, so the rect is moved by the box's position.
                    const QRect mark = box->style()
                                           ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                           .translated(box->pos());
                    QVERIFY(!mark.isEmpty());
                    const double best = BestContrast(image, mark, ground);
                    QVERIFY2(best >= kControlContrast, qPrintable(QString("on %1, state %2, enabled %3: %4")
                                                                      .arg(ground.name())
                                                                      .arg(state)
                                                                      .arg(enabled)
                                                                      .arg(best)));
                }
    }

    void DisabledButtonsStayReadable() {
        for (Button* b : {Ui::Primary("Scan logs now"), Ui::Nav("Intelligence"), Ui::Ghost("Recent"),
                          Ui::AddFiles("＋ Add files"), Ui::Link("clear all")}) {
            // Frees the button at the end of its pass, also when QVERIFY2 returns early.
            std::unique_ptr<Button> owned(b);
            b->setEnabled(false);
            QColor bg = b->Background();
            // A disabled background counts at 45% of its alpha, so an opaque one is laid over the
            // window colour at 0.45.
            if (bg.alpha() > 0) bg.setAlphaF(bg.alphaF() * 0.45f);
            const QColor shown = Over(bg, b->palette().color(QPalette::Window));
            const QColor text = b->Label()->palette().color(QPalette::Disabled, QPalette::WindowText);
            QVERIFY2(Contrast(text, shown) >= kControlContrast,
                     qPrintable(b->Label()->text() + " " + text.name() + " on " + shown.name()));
            // Enabled again, the label keeps its own colour.
            b->setEnabled(true);
            // No colour group is named, so the lookup follows the label's present state, unlike
            // the Disabled lookup above.
            QCOMPARE(b->Label()->palette().color(QPalette::WindowText), b->Label()->Foreground());
        }
    }

    void FocusMarksStandOut() {
        for (Button* b : {Ui::Primary("Accept and continue"), Ui::Ghost("Decline and quit")}) {
            QWidget host;
            host.setAutoFillBackground(true);
            // The host now owns the button and deletes it at the end of the pass. Parenting comes
            // before show(), so the button appears with the host.
            b->setParent(&host);
            b->move(10, 10);
            b->resize(b->sizeHint());
            host.resize(300, 80);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            // Only a widget in the active window has keyboard focus, and activation may arrive
            // later, hence the wait on hasFocus().
            host.activateWindow();
            b->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(b->hasFocus());
            const QImage image = b->grab().toImage();
            const QColor shown = Over(b->Background(), b->palette().color(QPalette::Window));
            // The dotted mark runs along the top edge.
            const double best = BestContrast(image, QRect(4, 0, b->width() - 8, 1), shown);
            // The strip is one row high and skips 4 pixels at each end: on a button 120 wide it
            // covers x = 4 to 115.
            QVERIFY2(best >= kControlContrast, qPrintable(b->Label()->text() + ": " + QString::number(best)));
        }
    }

private:
    std::unique_ptr<QStyle> style_;
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
