#pragma once
// The link between a dataset and the controls that show it: grid and navigator bind to the
// dataset named here and follow its notifications.
#include "platform/data/DataSet.h"

namespace bramble::ui {

struct TDataSource {
  TDataSet* DataSet = nullptr;
};

}  // namespace bramble::ui
