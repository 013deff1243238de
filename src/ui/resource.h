// Resource and control ids shared by the .rc templates and the code.
#pragma once

#define IDI_SETUP 1

#define IDD_PROGRESS 999
#define IDC_PROGRESS_WELL 100

#define IDD_WELCOME 200
#define IDC_WELCOME_TEXT 1000
#define IDC_LICENCE_TEXT 1002
