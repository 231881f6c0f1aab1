#pragma once

#include <QByteArray>

// The XML a cluster manager reads to learn the agent's parameters and actions, made from the
// parameter and action tables.
QByteArray FenceMetadataXml();
