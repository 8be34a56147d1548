#pragma once

#include <QPixmap>
#include <QSize>

// The about box's two pictures, drawn for the size they are shown in.

// Tall picture at the side: a truck on a road under a morning sky.
QPixmap aboutSidePicture(QSize size);
// Wide picture: the dorvanel word mark.
QPixmap aboutBannerPicture(QSize size);
