#pragma once

#include <QSpinBox>

// A number field with a spin control: the arrows stop at the field's limits,
// but a number typed beyond them, or stored beyond them by hand, is taken as
// it is, so opening and saving a page never changes a value nobody touched.
class SpinField : public QSpinBox {
    Q_OBJECT

  public:
    SpinField();

    void SetLimits(int lowest, int highest, int value);

  protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

  private:
    int lowest_ = 0;
    int highest_ = 0;
};
