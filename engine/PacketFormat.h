#pragma once

// The saved forms of a dataset. The codes are the save dialog's item positions.
enum class TDataPacketFormat { Binary = 0, Xml = 1, XmlUtf8 = 2 };
