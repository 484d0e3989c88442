/*
 * Lets tests run the application's widgets against a temporary data folder, find and read what
 * they show, and deal with modal dialogs. The lookups search the widget tree and the tables are
 * read through their models, as text that compares directly. Modal dialogs block their caller, so
 * OnModal and Dismisser work from timers and have to be set up before the dialog opens.
 */
#include "app_test_support.h"

#include "core/base/culture.h"
#include "core/facade/demo.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdlib>

namespace Tarrow::App::Testing {

namespace {

// Copies the value, since a later setenv may invalidate the pointer from getenv. An unset variable
// gives nullopt, an empty one an empty string, and Restore keeps the two apart.
std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

// The old values are taken in the initializer list, before the body overwrites the variables.
DataFolder::DataFolder() : oldData_(Get("XDG_DATA_HOME")), oldHome_(Get("HOME")) {
    ::setenv("XDG_DATA_HOME", dir_.path().toUtf8().constData(), 1);
    ::setenv("HOME", dir_.path().toUtf8().constData(), 1);
}

DataFolder::~DataFolder() {
    Restore("XDG_DATA_HOME", oldData_);
    Restore("HOME", oldHome_);
}

QString DataFolder::Path() const {
    return dir_.path() + "/Quenmark";
}

void UseInvariantCulture() {
    Core::Culture::SetCurrent(Core::Culture::Invariant());
}

QList<TextBlock*> Texts(const QWidget* root) {
    return root->findChildren<TextBlock*>();
}

TextBlock* FindText(const QWidget* root, const QString& text) {
    for (TextBlock* t : Texts(root))
        if (t->text() == text) return t;
    return nullptr;
}

// Selects the tab and waits up to 10 seconds for its placeholder to go. A timeout only warns and
// still returns the tab's widget; null means there is no host, no "reportTabs" or no tab of that
// name.
QWidget* OpenTab(const QWidget* pageHost, const QString& name) {
    auto* tabs = pageHost ? pageHost->findChild<QTabWidget*>("reportTabs") : nullptr;
    if (!tabs) return nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == name) {
            tabs->setCurrentIndex(i);
            QWidget* holder = tabs->widget(i);
            // A tab whose data are worked out off the UI thread shows a placeholder until then.
            if (!QTest::qWaitFor([holder] { return !holder->findChild<QWidget*>("tabPreparing"); }, 10000))
                qWarning("the tab %s is still being prepared", qPrintable(name));
            return holder;
        }
    return nullptr;
}

Button* FindButton(const QWidget* root, const QString& text) {
    for (Button* b : root->findChildren<Button*>())
        if (b->Label() && b->Label()->text() == text) return b;
    return nullptr;
}

// A foreground brush becomes its colour as "#rrggbb", the form Names gives, so the two compare as
// strings. A cell without a brush reads as "#000000".
QString Show(const QVariant& v, int role) {
    return role == Qt::ForegroundRole ? v.value<QBrush>().color().name() : v.toString();
}

QStringList Column(const TableBase* t, int column, int role) {
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r) out << Show(m->index(r, column).data(role), role);
    return out;
}

QStringList Line(const TableBase* t, int row, int role) {
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int c = 0; c < m->columnCount(); ++c) out << Show(m->index(row, c).data(role), role);
    return out;
}

int Rows(const TableBase* t) {
    return t->RowList()->model()->rowCount();
}

QStringList Titles(const TableBase* t) {
    QStringList out;
    for (TextBlock* c : t->HeaderCells()) out << c->text();
    return out;
}

QStringList Names(std::initializer_list<QColor> colors) {
    QStringList out;
    for (const QColor& c : colors) out << c.name();
    return out;
}

// Looks for a modal dialog other than skip after 10 ms and again up to tries times: with tries 3,
// four looks in all. When they run out, act is never called and nothing is reported.
void OnModal(std::function<void(QDialog*)> act, QDialog* skip, int tries) {
    QPointer<QDialog> skipped(skip);
    QTimer::singleShot(10, [act, skipped, skip, tries] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || (skip && dialog == skipped.data())) {
            if (tries > 0) OnModal(act, skip, tries - 1);
            return;
        }
        QPointer<QDialog> guard(dialog);
        // Closes the dialog after 3 seconds if act leaves it open, so the test does not hang.
        // Started before act, which may itself block; the guard is null once the dialog is
        // destroyed.
        QTimer::singleShot(3000, [guard] {
            if (guard) guard->close();
        });
        act(dialog);
    });
}

// Does nothing when the dialog has no button of that object name.
void Press(QDialog* d, const char* name) {
    if (auto* b = d->findChild<Button*>(name)) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

Frame FrameOf(QDialog* d) {
    return {d->objectName(), d->windowTitle(), d->size()};
}

DemoOn::DemoOn() {
    Core::Demo::SetOn(true);
}

// Switches off whatever the state was before, so an inner DemoOn also ends an outer one.
DemoOn::~DemoOn() {
    Core::Demo::SetOn(false);
}

Dismisser::Dismisser(int everyMs) {
    QObject::connect(&timer_, &QTimer::timeout, [] {
        // One dialog is closed per tick, so nested ones go one after another.
        if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    timer_.start(everyMs);
}

}  // namespace Tarrow::App::Testing
