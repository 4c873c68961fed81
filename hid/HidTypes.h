#pragma once

#include <QtGlobal>

// The HID attributes record of an interface: who made it and what it is.
struct HIDD_ATTRIBUTES {
  quint32 Size = sizeof(HIDD_ATTRIBUTES);
  quint16 VendorID = 0;
  quint16 ProductID = 0;
  quint16 VersionNumber = 0;
};

// The HID capabilities record of an interface, 64 bytes. Report lengths count the report ID byte,
// also where the interface's report descriptor declares no report IDs. All zero when the report
// descriptor cannot be read.
struct HIDP_CAPS {
  quint16 Usage = 0;
  quint16 UsagePage = 0;
  quint16 InputReportByteLength = 0;
  quint16 OutputReportByteLength = 0;
  quint16 FeatureReportByteLength = 0;
  quint16 Reserved[17] = {};
  quint16 NumberLinkCollectionNodes = 0;
  quint16 NumberInputButtonCaps = 0;
  quint16 NumberInputValueCaps = 0;
  quint16 NumberInputDataIndices = 0;
  quint16 NumberOutputButtonCaps = 0;
  quint16 NumberOutputValueCaps = 0;
  quint16 NumberOutputDataIndices = 0;
  quint16 NumberFeatureButtonCaps = 0;
  quint16 NumberFeatureValueCaps = 0;
  quint16 NumberFeatureDataIndices = 0;
};
static_assert(sizeof(HIDP_CAPS) == 64);
