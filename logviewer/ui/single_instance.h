#pragma once

#include <QLocalServer>
#include <QObject>
#include <memory>

#include "logviewer/model/command_line.h"
#include "platform/named_object.h"

// One viewer per product: the first start for a product holds its named
// object and listens; a second start tells it to come to the front and ends.
// A start without a product switch never does either.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(ProductSwitch product);

    // False when another viewer of the product runs (it has been told).
    bool First() const { return first_; }

  signals:
    void Raise();

  private:
    bool first_ = true;
    std::unique_ptr<platform::NamedObject> held_;
    QLocalServer server_;
};
