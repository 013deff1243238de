// Resource and control ids shared by the .rc templates and the code.
#pragma once

#define IDI_SETUP 1

#define IDD_PROGRESS 999
#define IDC_PROGRESS_WELL 100

#define IDD_WELCOME 200
#define IDC_WELCOME_TEXT 1000
#define IDC_LICENCE_TEXT 1002
// The support box's size in dialog units; cepack measures the publisher's
// addresses against it.
#define SUPPORT_BOX_WIDTH 75
#define SUPPORT_BOX_HEIGHT 45

// The publisher's texts of the welcome dialog, RT_RCDATA in the package's
// ANSI code page, no terminating NUL. cepack build replaces them (and the
// icon and the version information) in every setup it writes.
#define IDR_PUBLISHER_NOTICE 300
#define IDR_LICENCE_LEAD_IN 301
#define IDR_LICENCE_BODY 302
#define IDR_SUPPORT_TEXT 303

#define IDV_SETUP 1
