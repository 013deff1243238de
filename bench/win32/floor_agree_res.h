// Resource ids of floor_agree, shared by its .rc and its code.
#pragma once
#define IDD_FLOOR_AGREE 100
