#include "app_test_support.h"

#include "core/base/culture.h"

#include <cstdlib>

namespace Tarrow::App::Testing {

namespace {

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

Button* FindButton(const QWidget* root, const QString& text) {
    for (Button* b : root->findChildren<Button*>())
        if (b->Label() && b->Label()->text() == text) return b;
    return nullptr;
}

}  // namespace Tarrow::App::Testing
