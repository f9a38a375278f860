/*
 * The navigator builds four tool buttons whose order matches TNavigateBtn, so a button's index
 * doubles as its command. Clicks move the dataset's cursor. Every dataset notification re-runs
 * UpdateButtons, which re-derives each button's enabled state from RecNo and RecordCount.
 */
#include "platform/ui/DBNavigator.h"

#include <QHBoxLayout>

#include "platform/ui/CharImageList.h"

namespace bramble::ui {
namespace {
// Icon-font glyphs: step backward, chevron left, chevron right, step forward.
constexpr char32_t kGlyphs[4] = {0xF048, 0xF053, 0xF054, 0xF051};
// The names serve as both object name and tooltip, in the same order as kGlyphs and TNavigateBtn.
constexpr const char* kNames[4] = {"First", "Prior", "Next", "Last"};
}  // namespace

TDBNavigator::TDBNavigator(TDataSource& aSource, QWidget* aParent)
    : QWidget(aParent), source_(aSource) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The list is local: each icon is drawn into a QIcon before the list goes out of scope.
  TCharImageList images(16);
  for (int i = 0; i < 4; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kNames[i]));
    button->setToolTip(QString::fromLatin1(kNames[i]));
    button->setIcon(images.Icon(images.Add(kGlyphs[i])));
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(32);
    // The index is captured by value and cast to TNavigateBtn, which relies on the two orders
    // matching.
    connect(button, &QToolButton::clicked, this, [this, i] { Click(static_cast<TNavigateBtn>(i)); });
    layout->addWidget(button);
    buttons_[i] = button;
  }
  if (source_.DataSet != nullptr) source_.DataSet->AddListener(this);
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
  if (source_.DataSet != nullptr) source_.DataSet->RemoveListener(this);
}

void TDBNavigator::UpdateButtons() {
  const TDataSet* dataSet = source_.DataSet;
  // With one record, RecNo 1 is both first and last, so every button is disabled.
  const bool browsing = dataSet != nullptr && dataSet->Active() && !dataSet->IsEmpty();
  const bool atFirst = browsing && dataSet->RecNo() <= 1;
  const bool atLast = browsing && dataSet->RecNo() >= dataSet->RecordCount();
  buttons_[nbFirst]->setEnabled(browsing && !atFirst);
  buttons_[nbPrior]->setEnabled(browsing && !atFirst);
  buttons_[nbNext]->setEnabled(browsing && !atLast);
  buttons_[nbLast]->setEnabled(browsing && !atLast);
}

// The event kind is ignored; any change may move the cursor or the record count.
void TDBNavigator::DataEvent(TDataSet&, TDataEvent) { UpdateButtons(); }

void TDBNavigator::Click(TNavigateBtn aButton) {
  TDataSet* dataSet = source_.DataSet;
  // Clicks on a missing or closed dataset do nothing.
  if (dataSet == nullptr || !dataSet->Active()) return;
  switch (aButton) {
    case nbFirst: dataSet->First(); break;
    case nbPrior: dataSet->Prior(); break;
    case nbNext: dataSet->Next(); break;
    case nbLast: dataSet->Last(); break;
  }
}

}  // namespace bramble::ui
