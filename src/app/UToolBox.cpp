#include "UToolBox.h"

#include "Childwin.h"
#include "Forms.h"
#include "Main.h"

TToolBox::TToolBox(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Toolbox"));
}

void TToolBox::SetActiveChild(TChild* child)
{
    if (child == ActiveChild)
        return;
    ActiveChild = child;
    UpdateData(false);
}

void TToolBox::UpdateData(bool apply)
{
    (void)apply;
    if (MainForm)
        MainForm->UpdateMenuItems();
    if (!ActiveChild)
        throw EInvalidChild("Could not update data since there is no active child");
}

void TToolBox::ChildClosing(TChild* child)
{
    if (child == ActiveChild)
        ActiveChild = nullptr;
}
