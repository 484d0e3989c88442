#pragma once
// What every Qt test of the application shares: a data folder of its own for each test (the
// core finds it through XDG_DATA_HOME), the invariant culture, and a few lookups of controls.

#include "app/shell/widgets.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>
#include <string>

namespace Tarrow::App::Testing {

// Points the data folder and the home folder at a new empty folder while it lives.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // The data folder itself ("Quenmark" under the temporary folder); may not exist yet.
    QString Path() const;
    QString Root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::optional<std::string> oldData_, oldHome_;
};

// Sets the invariant culture for the whole test program.
void UseInvariantCulture();

// The text blocks under a control, in creation order, and the first one showing exactly text.
QList<TextBlock*> Texts(const QWidget* root);
TextBlock* FindText(const QWidget* root, const QString& text);
// The first button whose label reads exactly text.
Button* FindButton(const QWidget* root, const QString& text);

}  // namespace Tarrow::App::Testing
