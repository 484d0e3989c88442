// The small forms that collect an answer for a flow: change labels for a sitemap, a bulk
// rework, the tabs of the custom view and the page of a proof-block export. None writes
// anything; each returns what its buttons left.

#include "app/shell/dialogs.h"

#include "app/shell/dialog_parts.h"
#include "app/shell/ui.h"
#include "core/base/clock.h"
#include "core/base/time.h"

#include <QCheckBox>
#include <QComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Tarrow::App::Dialogs {

using namespace Parts;

namespace {

// Runs four modal forms and returns what the user entered. Each one starts with an empty optional,
// builds its widgets, connects the buttons to lambdas that fill that optional and close the
// dialog, then calls Run and returns the optional. Closing the window or pressing Cancel sets
// nothing, so the caller gets no value. The lambdas refer to locals of the form, which works
// because Run does not return before the dialog is gone. Check boxes and combo entries are matched
// to the caller's strings by position, so the order in which they are added matters.
constexpr std::string_view kChangeStandard[] = {"evidence massage", "structural massage",
                                                "content rewrite",  "new page",
                                                "redirect / move",  "rework / redeploy"};
// The list above without "new page". Offered deduces the array length, so an entry can be added to
// either list without adjusting a count.
constexpr std::string_view kReworkStandard[] = {"evidence massage", "structural massage", "content rewrite",
                                                "redirect / move", "rework / redeploy"};

// The standard labels, then every known one not yet offered (exact comparison).
template <size_t N>
std::vector<std::string> Offered(const std::string_view (&standard)[N],
                                 const std::vector<std::string>& known) {
    // The search covers the labels already appended, so repeats within known are dropped as well.
    // With the six change labels and known holding "new page", "faq" and "faq", the result has
    // seven entries, "faq" last and once.
    std::vector<std::string> out(std::begin(standard), std::end(standard));
    for (const std::string& label : known)
        if (std::find(out.begin(), out.end(), label) == out.end()) out.push_back(label);
    return out;
}

// One check box per text, stacked without spacing, each with 2 px above and below. A check box
// lays out its indicator and text over its contents margins, so the room is a slot around it.
Stack* Checks(const std::vector<std::string>& texts, const char* name, std::vector<QCheckBox*>& checks) {
    // Appends the boxes to checks in the order of texts, so checks[i] belongs to texts[i] as long
    // as the vector comes in empty. Callers read the ticks back through that index.
    auto* stack = new Stack(Qt::Vertical, 0);
    // The container gets the plural of the boxes' name: "labelCheck" sits in "labelChecks". The
    // boxes themselves all share one object name.
    stack->setObjectName(QString::fromLatin1(name) + QStringLiteral("s"));
    for (const std::string& text : texts) {
        QCheckBox* check = InkCheck(name, Ui::Q(text));
        checks.push_back(check);
        auto* slot = new QWidget;
        auto* room = new QVBoxLayout(slot);
        // With no spacing in the stack, 2 px below one box and 2 px above the next put 4 px
        // between them.
        room->setContentsMargins(0, 2, 0, 2);
        room->setSpacing(0);
        room->addWidget(check);
        stack->Add(slot);
    }
    return stack;
}

// The label check boxes and the optional text box under them.
struct LabelPicker {
    // Runs parallel to checks: offered[i] is the label of checks[i]. Neither may be reordered or
    // extended alone.
    std::vector<std::string> offered;
    // Plain pointers that own nothing; the boxes belong to the widget tree and die with the
    // dialog.
    std::vector<QCheckBox*> checks;
    Stack* boxes = nullptr;
    QLineEdit* typed = nullptr;
    Stack* typedRow = nullptr;

    explicit LabelPicker(std::vector<std::string> labels) : offered(std::move(labels)) {
        // Reads offered, not the labels parameter, which has been moved from by now.
        boxes = Checks(offered, "labelCheck", checks);
        typed = new QLineEdit;
        typed->setObjectName("labelField");
        typed->setPlaceholderText(QStringLiteral("or type a label (optional)"));
        typed->setFont(MonoFont(typed->font(), 12));
        typedRow = (new Stack(Qt::Vertical, 0))->Add(typed)->SetMargin({0, 6, 0, 0});
    }

    // The ticked labels in list order, then the typed one when it is not blank.
    std::vector<std::string> Chosen() const {
        // Labels are taken from offered instead of from the box captions, so the caller gets its
        // own strings back unchanged. Must run while the dialog exists, since it reads the live
        // widgets.
        std::vector<std::string> out;
        for (size_t i = 0; i < checks.size(); ++i)
            if (checks[i]->isChecked()) out.push_back(offered[i]);
        std::string text = Trimmed(typed->text());
        if (!text.empty()) out.push_back(std::move(text));
        return out;
    }
};

}  // namespace

std::optional<std::vector<std::string>> ChangeLabels(QWidget* owner, std::string_view host, int64_t added,
                                                     int64_t changed, int64_t deleted,
                                                     const std::vector<std::string>& knownLabels) {
    // Has three outcomes: no value when the window is closed, an empty list to record without
    // labels, and a filled list to flag.
    std::optional<std::vector<std::string>> answer;
    LabelPicker labels(Offered(kChangeStandard, knownLabels));
    // The counts are shown in a different order from the parameters: added 3, changed 12, deleted
    // 1 reads "12 changed · 3 added · 1 deleted (auto-retired)".
    const QString summary = Ui::Q(host) + QStringLiteral("\n\n") + QString::number(changed) +
                            QStringLiteral(" changed · ") + QString::number(added) +
                            QStringLiteral(" added · ") + QString::number(deleted) +
                            QStringLiteral(" deleted (auto-retired)");
    TextBlock* summaryText = Wrap(summary.toStdString(), 12, Ui::Muted);
    summaryText->setObjectName("changeSummary");
    Button* record = Named(Ui::Ghost(QStringLiteral("Record without labels")), "recordButton");
    Button* flag = Named(Ui::Primary(QStringLiteral("Flag these changes")), "flagButton");
    auto* content = Ui::Col(
        14,
        {Ui::Display(QStringLiteral("Changes detected"), 20), summaryText,
         Wrap("Tick what applies -- none, one, some, or all. The changed pages get flagged with today's date "
              "so you can read citation results before and after.",
              11, Ui::Dim),
         labels.boxes, labels.typedRow, RightAligned({record, flag})});
    QDialog* dialog = Shell(owner, "Changes detected", content, 620, 560);
    dialog->setObjectName("changeLabelsDialog");
    QObject::connect(flag, &QAbstractButton::clicked, dialog, [&answer, &labels, dialog] {
        // Copies the labels out before Run deletes the boxes. With nothing ticked or typed this is
        // an empty list, the same answer the other button gives.
        answer = labels.Chosen();
        dialog->close();
    });
    QObject::connect(record, &QAbstractButton::clicked, dialog, [&answer, dialog] {
        // An engaged optional holding an empty list; leaving answer untouched would look like a
        // closed window.
        answer = std::vector<std::string>();
        dialog->close();
    });
    Run(dialog);
    return answer;
}

std::optional<ReworkAnswer> BulkRework(QWidget* owner, std::string_view host,
                                       const std::vector<std::string>& prefixes,
                                       const std::vector<std::string>& knownLabels) {
    std::optional<ReworkAnswer> answer;
    LabelPicker labels(Offered(kReworkStandard, knownLabels));
    auto* scope = new QComboBox;
    scope->setObjectName("scopeCombo");
    // Takes index 0, so prefixes[i] is found at index i + 1. The click handler below relies on
    // this shift.
    scope->addItem(QStringLiteral("Whole property (every page)"));
    for (const std::string& prefix : prefixes) scope->addItem(QStringLiteral("Only ") + Ui::Q(prefix));
    scope->setCurrentIndex(0);
    scope->setMinimumWidth(320);
    scope->setFont(MonoFont(scope->font(), 12));
    TextBlock* intro =
        Wrap(std::string(host) +
                 "\n\nStamp many pages with one change-flag and today's date, so the intersect "
                 "chart marks the edit and you can read citations before and after.",
             12, Ui::Muted);
    intro->setObjectName("reworkIntro");
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    Button* flag = Named(Ui::Primary(QStringLiteral("Flag the rework")), "flagReworkButton");
    auto* content =
        Ui::Col(14, {Ui::Display(QStringLiteral("Flag a rework"), 20), intro, Wrap("Scope:", 11, Ui::Dim),
                     scope, Wrap("Labels -- none, one, some, or all:", 11, Ui::Dim), labels.boxes,
                     labels.typedRow, RightAligned({cancel, flag})});
    QDialog* dialog = Shell(owner, "Flag a rework", content, 640, 620);
    dialog->setObjectName("bulkReworkDialog");
    QObject::connect(flag, &QAbstractButton::clicked, dialog, [&, dialog] {
        const int index = scope->currentIndex();
        ReworkAnswer a;
        // Undoes the shift: index 2 picks prefixes[1]. Index 0 leaves Prefix empty, meaning the
        // whole property. The prefix comes from the vector because the entry's text carries "Only
        // " in front.
        if (index >= 1 && static_cast<size_t>(index) <= prefixes.size()) a.Prefix = prefixes[index - 1];
        a.Labels = labels.Chosen();
        answer = std::move(a);
        dialog->close();
    });
    // Cancel just closes; answer is still empty, exactly as with the close box.
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

std::optional<std::vector<std::string>> PickTabs(QWidget* owner, const std::vector<std::string>& tabs,
                                                 const std::vector<std::string>& ticked) {
    std::optional<std::vector<std::string>> answer;
    std::vector<QCheckBox*> checks;
    Stack* boxes = Checks(tabs, "tabCheck", checks);
    // Compares names exactly. A name in ticked that is not in tabs gets no box, so it is absent
    // from the saved result.
    for (size_t i = 0; i < tabs.size(); ++i)
        checks[i]->setChecked(std::find(ticked.begin(), ticked.end(), tabs[i]) != ticked.end());
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    Button* save = Named(Ui::Primary(QStringLiteral("Save view")), "saveViewButton");
    auto* content = Ui::Col(
        14, {Ui::Display(QStringLiteral("Custom view"), 20),
             Wrap("Tick the tabs you want. This set persists every time the app loads.", 12, Ui::Muted),
             boxes, RightAligned({cancel, save})});
    QDialog* dialog = Shell(owner, "Custom view", content, 560, 560);
    dialog->setObjectName("pickTabsDialog");
    QObject::connect(save, &QAbstractButton::clicked, dialog, [&, dialog] {
        std::vector<std::string> names;
        // Walks the boxes in tab order, so the order of ticked is lost: tabs A, B, C with ticked
        // C, A saves as A, C.
        for (size_t i = 0; i < checks.size(); ++i)
            if (checks[i]->isChecked()) names.push_back(tabs[i]);
        // Nothing ticked keeps the caller's current view.
        if (!names.empty()) answer = std::move(names);
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

std::optional<ProofAnswer> ProofExport(QWidget* owner, const std::vector<std::string>& hosts) {
    std::optional<ProofAnswer> answer;
    // Without "Any" the box index equals the index into hosts, so the handler needs no shift.
    HostCombo* hostBox = HostBox("hostCombo", hosts, false);
    // The path is a watermark and never becomes the answer; a field left blank counts as no page.
    QLineEdit* page = Field("/tools/quen-mark.html", "");
    page->setObjectName("pageField");
    // Today's local date is likewise just a hint showing the format. A blank field returns an
    // empty Day, not today.
    QLineEdit* day = Field(Core::Time::FormatDay(Core::Clock::LocalNow()), "");
    day->setObjectName("dayField");
    TextBlock* explained = Explanation(
        "proofExplanation",
        "Writes the numbers the live proof block needs: when an engine first read the page, which engine it "
        "was, and how many times since.\n\nWhen the Google surface got there first, the export says \"an "
        "answer "
        "engine\" instead of naming it.",
        6);
    Button* exportButton = Named(Ui::AddFiles(QStringLiteral("Export")), "exportButton");
    Button* cancel = Named(Ui::Ghost(QStringLiteral("Cancel")), "cancelButton");
    auto* content =
        Ui::Col(10, {Heading("Export proof block data"), explained, FieldLabel("property"), hostBox,
                     FieldLabel("page path"), page, FieldLabel("the day it went live (yyyy-mm-dd)"), day,
                     Ui::Row({exportButton, cancel})});
    QDialog* dialog = Shell(owner, "Export proof block data", content, 600, 460);
    dialog->setObjectName("proofExportDialog");
    QObject::connect(exportButton, &QAbstractButton::clicked, dialog, [&, dialog] {
        std::string path = Trimmed(page->text());
        const int index = hostBox->currentIndex();
        // Without a page (or a host to read it on) there is nothing to export; the form stays.
        if (path.empty() || index < 0 || static_cast<size_t>(index) >= hosts.size()) return;
        // Takes the host from the vector by index, so the stored name is returned even where the
        // box displays another. Day is passed on trimmed but unparsed, so the caller has to deal
        // with empty or malformed text.
        answer = ProofAnswer{hosts[static_cast<size_t>(index)], std::move(path), Trimmed(day->text())};
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

}  // namespace Tarrow::App::Dialogs
