#include "TForm1.h"

#include "FormFit.h"
#include "JapaneseFont.h"
#include "MessageBoxes.h"
#include "WindowTexts.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Where the form was designed to open, with its frame.
constexpr QRect kDesignedFrame(352, 113, 204, 230);

} // namespace

TForm1::TForm1(BatchEnvironment environment, QWidget *parent)
    : QWidget(parent),
      ui(new Ui::TForm1),
      m_environment(std::move(environment))
{
    ui->setupUi(this);
    // The form description cannot say heights in pixels, and those are what the layout was made for.
    setFont(japaneseFont(12));
    ui->Label0->setFont(japaneseFont(16));
    ui->Label2->setFont(japaneseFont(16));
    makeRoom(ui->Label1, captionWidth(ui->Label1, ui->Label1->text()));
    makeRoom(ui->Label0, widestCountWidth());
    move(placeInside(kDesignedFrame, screen()->availableGeometry()));

    // The buttons are auto-default in the form, so Return and Enter press the focused one, as Space does.
    connect(ui->Btn0, &QPushButton::clicked, this, reportingFailures(this, [this] { Btn0Click(); }));
    connect(ui->BtnUD00, &QPushButton::clicked, this, reportingFailures(this, [this] { BtnUD00Click(); }));
    connect(ui->BtnUD01, &QPushButton::clicked, this, reportingFailures(this, [this] { BtnUD01Click(); }));
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::Btn0Click()
{
    const BatchOutcome outcome = runBatch(*this, m_environment, ImageCount::valueOf(readImageCount()));
    // A logout or a kill during a run: its files are cut and handed back, and the program ends
    // as the signal asked, saying on standard error what it left.
    if (outcome.kind == BatchOutcome::Interrupted) {
        std::fprintf(stderr, "bmpfill: %s\n", describeInterruption(outcome).c_str());
        QCoreApplication::exit(128 + outcome.signal);
        return;
    }
    if (const std::optional<WindowMessage> message = windowMessage(outcome)) {
        if (message->box == WindowMessage::Error)
            showErrorBox(QString::fromStdString(message->text), this);
        else
            showApplicationModalBox(QMessageBox::NoIcon, QString::fromStdString(message->caption), QString::fromStdString(message->text), this);
    }
}

void TForm1::BtnUD00Click()
{
    setImageCount(ImageCount::up(readImageCount()));
}

void TForm1::BtnUD01Click()
{
    setImageCount(ImageCount::down(readImageCount()));
}

int TForm1::widestCountWidth() const
{
    int widest = 0;
    for (int count = ImageCount::kFewest; count <= ImageCount::kMost; count += ImageCount::kStep)
        widest = std::max(widest, captionWidth(ui->Label0, QString::number(count)));
    return widest;
}

void TForm1::setImageCount(int count)
{
    ui->Label0->setText(QString::number(count));
}

std::string TForm1::readImageCount() const
{
    return ui->Label0->text().toStdString();
}

void TForm1::busyOn()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(&m_inputBlocker);
}

void TForm1::busyOff()
{
    qApp->removeEventFilter(&m_inputBlocker);
    QGuiApplication::restoreOverrideCursor();
}

void TForm1::progressStart(int maximum)
{
    ui->PB0->setMinimum(0);
    ui->PB0->setMaximum(maximum);
    ui->PB0->setValue(0);
    ui->PB0->setVisible(true);
    m_stepsDone = 0;
}

void TForm1::progressStep()
{
    ++m_stepsDone;
}

void TForm1::progressFrame()
{
    // The run holds this thread while writers on others make the files, and comes here once a
    // frame whether files finish or the disk stalls. The bar takes the count, and an event pass
    // paints it and anything uncovered while the input blocker drops what the user does
    // meanwhile. Set once a file, the bar would repaint itself every few files and take the
    // writers' cores.
    ui->PB0->setValue(m_stepsDone);
    QCoreApplication::processEvents();
}

void TForm1::progressHide()
{
    ui->PB0->setVisible(false);
}
