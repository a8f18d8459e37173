// widgetdemo: a gallery of the editor widgets to try by hand. The left side edits a sample
// paragraph set through a TextView and its TextCtrl (typing, cursor keys, links as one unit,
// Ctrl+click on links, code block indentation with Tab, the clipboard); the Edit menu drives
// formatting, undo and redo through Gui2 commands that enable themselves. The right side is a
// DocTabWidget over three objects of a scratch database: switch with Ctrl+Tab, rename or erase
// the current document and watch its tab follow the commit. Nothing is saved.

#include <Cv/DocTabWidget.h>
#include <Gui2/AutoMenu.h>
#include <Gui2/AutoShortcut.h>
#include <Gui2/UiFunction.h>
#include <Txt/TextCtrl.h>
#include <Txt/TextCursor.h>
#include <Txt/TextView.h>
#include <Udb/Database.h>
#include <Udb/Transaction.h>

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Serves both as the attribute the slots write titles to and as the one handed to
// DocTabWidget::setTitleAttr, so the tabs show what onRename stores. A title written under another
// id would not reach them.
const quint32 AttrTitle = 10;
const quint32 TypeDoc = 100;

// Hosts one text view the way an item editor does: events go to the controller, the widget
// grows with the text inside a scroll area and keeps the cursor in sight.
class TextPane : public QWidget
{
    Q_OBJECT
public:
    // Members are initialised in declaration order, so d_view must stay declared before d_ctrl,
    // whose constructor receives it.
    explicit TextPane(QScrollArea* area)
        : d_area(area), d_view(new Txt::TextView(this)), d_ctrl(new Txt::TextCtrl(this, d_view))
    {
        setFocusPolicy(Qt::StrongFocus);
        // Qt delivers input method events only to widgets with this attribute; without it
        // inputMethodEvent would not be called for composed text.
        setAttribute(Qt::WA_InputMethodEnabled);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        connect(d_ctrl, &Txt::TextCtrl::invalidate, this, [this](const QRect& r) { update(r); });
        connect(d_view, &Txt::TextView::extentChanged, this, &TextPane::fitHeight);
    }

    Txt::TextView* view() const { return d_view; }
    Txt::TextCtrl* ctrl() const { return d_ctrl; }

protected:
    // QWidget offers Tab and Backtab to this function first and passes them to keyPressEvent only
    // when it returns false. Returning true would keep them from the controller, and with them the
    // code block indentation.
    bool focusNextPrevChild(bool) override { return false; }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Keys the controller does not take go to the base class, which ignores them so that the
        // parent widgets can still handle them.
        if (d_ctrl->keyPress(e))
            showCursor();
        else
            QWidget::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        if (d_ctrl->inputMethod(e)) showCursor();
    }
    void mousePressEvent(QMouseEvent* e) override { d_ctrl->mousePress(e); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (d_ctrl->mouseMove(e)) showCursor();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { d_ctrl->mouseRelease(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { d_ctrl->mouseDoubleClick(e); }
    void focusInEvent(QFocusEvent*) override { d_ctrl->focusIn(); }
    void focusOutEvent(QFocusEvent*) override { d_ctrl->focusOut(); }
    void resizeEvent(QResizeEvent*) override
    {
        // The text keeps a margin of 4 pixels on each side, so a pane 560 wide wraps at 552. The
        // width is set before fitHeight because wrapping decides the extent. A height change made
        // there may bring another resize, but with the same width and so the same extent, and it
        // settles.
        d_view->setWidth(width() - 8);
        d_ctrl->setViewport(QRect(4, 4, width() - 8, height() - 8));
        fitHeight();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        d_ctrl->paint(&p, palette());
    }

private:
    // Adds the upper and lower margins of 4 pixels: an extent of 200 gives a minimum height of
    // 208. The scroll area respects this minimum and scrolls once it exceeds the viewport.
    void fitHeight() { setMinimumHeight(int(d_view->extent()) + 8); }
    void showCursor()
    {
        // The cursor rectangle is in the view's coordinates; the controller's origin moves it into
        // those of this widget, which ensureVisible expects. The vertical margin is a full cursor
        // height around the centre: a cursor 20 high centred at 300 keeps 280 to 320 in sight,
        // more than its own 290 to 310.
        const QRect r = d_view->cursorRect().toRect().translated(d_ctrl->origin());
        d_area->ensureVisible(r.center().x(), r.center().y(), 10, r.height());
    }

    QScrollArea* d_area;   // not owned
    Txt::TextView* d_view; // owned (child)
    Txt::TextCtrl* d_ctrl; // owned (child)
};

// Inserts through the given cursor and leaves it at the start. With nothing selected, a format
// switched on applies to the text inserted next, so each one is switched off again before plain
// text follows.
void fillSample(Txt::TextCursor& c)
{
    c.insertText("Knotweave widget gallery. Type here, move with the arrow keys (Ctrl for words), select with "
                 "Shift, and try the ");
    c.setBold(true);
    c.insertText("Edit");
    c.setBold(false);
    c.insertText(" menu. A URL link: ");
    c.insertUrl("http://b\u00fccher.example/\u00e4", "books and more");
    c.insertText(" and a binary link: ");
    c.insertLink("demo payload", "linked item", ":/Knotweave/Images/close.png", "42");
    c.insertText(". Arrow keys step over a link as one unit; Ctrl+click or double-click activates it.");
    c.insertParagraph();
    c.setItalic(true);
    c.insertText("Tab inside the code block below indents a line, Backtab unindents it:");
    c.setItalic(false);
    // Text inserted from here on lands in the block, and insertParagraph only starts its next
    // line. Leaving the block takes the move to the end further down.
    c.createCodeBlock();
    c.insertText("int main()");
    c.insertParagraph();
    c.insertText("return 0;");
    c.movePosition(QTextCursor::End); // the paragraph after the code block
    c.insertText("Ctrl+Return breaks a line, Shift+Space types a no-break space.");
    c.movePosition(QTextCursor::Start);
}

// Owns both halves of the gallery. The edit slots serve each menu command twice, once to report
// its state and once to run it; the document slots change the database and leave the tabs to react
// to the commit.
class DemoWindow : public QMainWindow
{
    Q_OBJECT
public:
    DemoWindow()
    {
        setWindowTitle("Knotweave widget gallery");
        QSplitter* split = new QSplitter(this);
        setCentralWidget(split);

        QScrollArea* area = new QScrollArea(split);
        // Makes the pane follow the viewport's width, from which resizeEvent derives the wrapping
        // width.
        area->setWidgetResizable(true);
        d_text = new TextPane(area);
        area->setWidget(d_text);
        Txt::TextCursor& cur = d_text->view()->textCursor();
        fillSample(cur);
        // Drops the insertions made by fillSample from the history, so Undo starts disabled and
        // cannot take the sample text away.
        d_text->view()->document()->clearUndoRedoStacks();
        d_text->view()->setTextCursor(cur);
        connect(d_text->ctrl(), &Txt::TextCtrl::anchorActivated, this, [this](const QByteArray& link, bool isUrl) {
            // Passing both values to one arg call replaces the markers in a single pass, so a
            // percent sequence inside a link is shown as it is.
            statusBar()->showMessage(QString("%1 activated: %2").arg(isUrl ? "URL" : "Link", QString::fromUtf8(link)));
        });

        QWidget* right = new QWidget(split);
        QVBoxLayout* lay = new QVBoxLayout(right);
        d_tabs = new Cv::DocTabWidget(right);
        lay->addWidget(d_tabs);
        QPushButton* rename = new QPushButton("Rename current document...", right);
        QPushButton* erase = new QPushButton("Erase current document", right);
        lay->addWidget(rename);
        lay->addWidget(erase);
        connect(rename, &QPushButton::clicked, this, &DemoWindow::onRename);
        connect(erase, &QPushButton::clicked, this, &DemoWindow::onErase);
        // Needs d_tabs, because it adds a page for each document it creates.
        openScratchDatabase();

        Gui2::AutoMenu* edit = new Gui2::AutoMenu("&Edit", this);
        edit->addCommand("&Undo", this, SLOT(onUndo()), QKeySequence::Undo);
        edit->addCommand("&Redo", this, SLOT(onRedo()), QKeySequence::Redo);
        edit->addSeparator();
        edit->addCommand("&Bold", this, SLOT(onBold()), QKeySequence::Bold);
        edit->addCommand("&Italic", this, SLOT(onItalic()), QKeySequence::Italic);
        edit->addCommand("U&nderline", this, SLOT(onUnderline()), QKeySequence::Underline);
        edit->addSeparator();
        edit->addCommand("Select &All", this, SLOT(onSelectAll()), QKeySequence::SelectAll);

        Gui2::AutoMenu* docs = new Gui2::AutoMenu("&Documents", this);
        docs->addCommand("&Close", d_tabs, SLOT(onCloseDoc()), QKeySequence(Qt::CTRL | Qt::Key_W));
        docs->addCommand("Close &All", d_tabs, SLOT(onCloseAll()));
        docs->addCommand("Close All &But This", d_tabs, SLOT(onCloseAllButThis()));
        docs->addCommand("&Next Document (hold Ctrl)", d_tabs, SLOT(onDocSelect()),
                         QKeySequence(Qt::CTRL | Qt::Key_Tab));
        // Qt reports Shift+Tab as Key_Backtab, hence the key used here. It reaches the same slot
        // as Ctrl+Tab in the menu, and no argument tells the two apart.
        new Gui2::AutoShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this, d_tabs, SLOT(onDocSelect()));
        resize(1000, 560);
        split->setSizes({560, 440});
    }

    // QObject deletes children in the order they were added, which would take d_db first. Deleting
    // d_txn here also removes it from the child list, so it is not deleted twice; it is null when
    // the database did not open.
    ~DemoWindow() override
    {
        // The transaction goes before its database.
        delete d_txn;
        d_txn = nullptr;
    }

public slots:
    void onUndo()
    {
        textCommand(d_text->view()->document()->isUndoAvailable(), [this] { d_text->view()->undo(); });
    }
    void onRedo()
    {
        textCommand(d_text->view()->document()->isRedoAvailable(), [this] { d_text->view()->redo(); });
    }
    void onBold()
    {
        // Hands over the present state at the cursor; toggle shows it as the check mark or applies
        // its opposite.
        toggle(d_text->view()->textCursor().isBold(), [](Txt::TextCursor& c, bool on) { c.setBold(on); });
    }
    void onItalic()
    {
        toggle(d_text->view()->textCursor().isItalic(), [](Txt::TextCursor& c, bool on) { c.setItalic(on); });
    }
    void onUnderline()
    {
        toggle(d_text->view()->textCursor().isUnderline(), [](Txt::TextCursor& c, bool on) { c.setUnderline(on); });
    }
    void onSelectAll()
    {
        textCommand(true, [this] { d_text->view()->selectAll(); });
    }

    void onRename()
    {
        Udb::Obj o = d_tabs->getCurrentObj();
        // Also guards d_txn: documents are added only once the transaction exists, so an object
        // that is not null implies a valid d_txn.
        if (o.isNull()) return;
        const QString title =
            QInputDialog::getText(this, "Rename", "New title:", QLineEdit::Normal, o.getString(AttrTitle));
        // getText returns an empty string on Cancel, so this covers both a cancelled dialog and a
        // cleared field.
        if (title.isEmpty()) return;
        o.setString(AttrTitle, title);
        d_txn->commit();
    }
    void onErase()
    {
        Udb::Obj o = d_tabs->getCurrentObj();
        if (o.isNull()) return;
        o.erase();
        d_txn->commit();
    }

private:
    template <typename F>
    void textCommand(bool can, F run)
    {
        if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
            Gui2::UiFunction::me()->setEnabled(can);
            return;
        }
        if (!can) return;
        run();
        d_text->setFocus();
    }
    template <typename F>
    void toggle(bool on, F apply)
    {
        if (Gui2::UiFunction::me() && Gui2::UiFunction::isPreparing()) {
            Gui2::UiFunction::me()->setEnabled(true);
            Gui2::UiFunction::me()->setCheckable(true);
            Gui2::UiFunction::me()->setChecked(on);
            return;
        }
        apply(d_text->view()->textCursor(), !on);
        d_text->view()->updateAll();
        d_text->setFocus();
    }

    void openScratchDatabase()
    {
        // A static setting, made before the first addDoc so that it is in place when the tabs are
        // created.
        Cv::DocTabWidget::setTitleAttr(AttrTitle);
        d_db = new Udb::Database(this);
        try {
            d_db->open(d_dir.filePath("gallery.kwdb"));
        } catch (...) {
            // Leaves d_txn null and the tabs empty; the text side still works.
            QMessageBox::warning(this, "Widget gallery", "The scratch database cannot be opened.");
            return;
        }
        // One transaction serves the whole life of the window: it is used again after each commit,
        // here and in onRename and onErase.
        d_txn = new Udb::Transaction(d_db, this);
        for (const char* title : {"First document", "Second document", "Third document"}) {
            Udb::Obj o = d_txn->createObject(TypeDoc);
            o.setString(AttrTitle, QString::fromLatin1(title));
            d_txn->commit();
            QLabel* page =
                new QLabel(QString("Page of \"%1\" (object %2).\nHold Ctrl and press Tab to switch documents.")
                               .arg(QString::fromLatin1(title))
                               .arg(o.getOid()));
            page->setAlignment(Qt::AlignCenter);
            // A QLabel takes no keyboard focus by default; this lets the page receive it by click
            // or Tab.
            page->setFocusPolicy(Qt::StrongFocus);
            d_tabs->addDoc(page, o);
        }
    }

    TextPane* d_text;         // owned (child)
    Cv::DocTabWidget* d_tabs; // owned (child)
    // A member, so the directory exists before the constructor asks it for the database path and
    // stays while the window is in use.
    QTemporaryDir d_dir;
    Udb::Database* d_db = nullptr;     // owned (child)
    Udb::Transaction* d_txn = nullptr; // owned (child)
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Declared after the application object and so destroyed before it, as Qt requires of widgets.
    DemoWindow w;
    w.show();
    // --screenshot FILE: saves the window as it first appears and quits.
    const QStringList args = app.arguments();
    const int shot = args.indexOf("--screenshot");
    // indexOf gives -1 when the option is absent, and index 0 is the program name. With
    // "widgetdemo --screenshot a.png" shot is 1 and the file is argument 2; without a file name, 2
    // < 2 fails and the gallery runs normally.
    if (shot > 0 && shot + 1 < args.size()) {
        // The delay lets the event loop lay out and paint the window first. With w as context the
        // timer is dropped if the window goes away, and the file name is copied because args.at
        // returns a reference.
        QTimer::singleShot(200, &w, [&w, file = args.at(shot + 1)] {
            w.grab().save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}

#include "main.moc"
