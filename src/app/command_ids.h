/* The command ids of the menus, accelerators, toolbar and the companion's
   report, and the progress dialog's two messages. Plain macros, because the
   resource compiler reads this file too. */
#pragma once

#define TX_CMD_OPEN 1100
#define TX_CMD_OPEN_KEY 1105
#define TX_CMD_LIST_FROM_FOLDER 1110
#define TX_CMD_EXIT 1120
#define TX_CMD_UNDO 1130
#define TX_CMD_REDO 1140
#define TX_CMD_DELETE 1150
#define TX_CMD_DELETE_KEY 1155
#define TX_CMD_SELECT_ALL 1160
#define TX_CMD_SELECT_ALL_KEY 1165
#define TX_CMD_EDIT_FILE_NAME 1170
#define TX_CMD_SORT_PATH_ALL 1180
#define TX_CMD_SORT_NAME_ALL 1190
#define TX_CMD_SORT_DATE_ALL 1200
#define TX_CMD_SORT_PATH_SELECTED 1210
#define TX_CMD_SORT_NAME_SELECTED 1220
#define TX_CMD_SORT_NAME_SELECTED_QUIET 1225 /* no undo step of its own */
#define TX_CMD_SORT_DATE_SELECTED 1230
#define TX_CMD_UPDATE 1240
#define TX_CMD_EXTRACT 1250
#define TX_CMD_MERGE_ALL 1260
#define TX_CMD_MERGE_SELECTED 1270
#define TX_CMD_GENERAL_SETTING 1280
#define TX_CMD_HELP 1290
#define TX_CMD_ABOUT 1300
#define TX_CMD_VIEW_PAGE_ALL 1310
#define TX_CMD_VIEW_PAGE_SELECTED 1320
#define TX_CMD_VIEW_PAGE_FOR_EXTRACT 1325 /* no snapshot of its own */
#define TX_CMD_SORT_PAGE_ALL 1330
#define TX_CMD_SORT_PAGE_SELECTED 1340
#define TX_CMD_SPLIT_ALL_PAGES 1350
#define TX_CMD_SPLIT_PAGE_INPUT 1360
#define TX_CMD_FILE_SETTING 1370
#define TX_CMD_DROP 1400 /* undo step of a file drop */
#define TX_CMD_DRAG 1410 /* undo step of a row drag */
#define TX_CMD_NOTHING 1420 /* names no step */
#define TX_CMD_SET_SECURITY 1450
#define TX_CMD_REMOVE_SECURITY 1460
#define TX_CMD_COMPANION_SETTING 1470
#define TX_CMD_COMPANION_REPORT 999

#define TX_MSG_PROGRESS_STEP 6100
#define TX_MSG_PROGRESS_END 6110
