// Resource ids of Lentora, shared by the resource script and the program's code.
#pragma once

// Dialog templates, strings and images.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_LENTORA_DIALOG 102
#define IDI_LENTORA 133
#define IDB_BANNER 134

// Controls of the main window.
#define IDC_SLIDER_BRIGHTNESS 1000
#define IDC_SLIDER_CONTRAST 1001
#define IDC_CAPTURE_IMAGE 1002
#define IDC_RESET_ADJUSTMENT 1003
#define IDC_IMAGE_COUNT 1004
#define IDC_REFERRAL 1005
#define IDC_OUTPUT_DIR 1006
#define IDC_CHANGE_FOLDER 1007
#define IDC_CAMERA 1008
#define IDC_BANNER 1010
#define IDC_CAPTURE_GROUP 1012
#define IDC_IMAGE_COUNT_LABEL 1013
#define IDC_PREVIEW 1014
#define IDC_BRIGHTNESS_LABEL 1015
#define IDC_CONTRAST_LABEL 1016
#define IDC_REFERRAL_GROUP 1017
#define IDC_OUTPUT_DIR_GROUP 1018
#define IDC_CAMERA_GROUP 1019

// The About item the main window appends to its system menu; system commands keep their low
// four bits free, so the id is a multiple of 16.
#define IDM_ABOUTBOX 0x0010
