/* The command ids of the menus, accelerators, toolbar and the companion's
   report, the progress dialog's two messages, and the ids of the main
   window's children and of the dialog controls.
   Plain macros, because the resource compiler reads this file too. */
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
#define TX_CMD_ADD_FILES 1175 /* several files at once, from the open-file dialog */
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
#define TX_CMD_DROP 1400    /* undo step of a file drop */
#define TX_CMD_DRAG 1410    /* undo step of a row drag */
#define TX_CMD_NOTHING 1420 /* names no step */
#define TX_CMD_SET_SECURITY 1450
#define TX_CMD_REMOVE_SECURITY 1460
#define TX_CMD_COMPANION_SETTING 1470
#define TX_CMD_COMPANION_REPORT 999

#define TX_MSG_PROGRESS_STEP 6100
#define TX_MSG_PROGRESS_END 6110

/* The child windows of the main window, and the toolbar's bitmap. */
#define TX_WND_STATUS_BAR 2000
#define TX_WND_LIST 2010
#define TX_WND_TOOLBAR 2020
#define TX_BMP_TOOLBAR 2030

/* Dialog controls, grouped by dialog (1 and 2 are the system's OK and
   Cancel). */
#define TX_CTL_BROWSE 3000 /* "Ref" in every dialog */
#define TX_CTL_TEXT 3010   /* the one text of Edit File Name, the page range, the companion path */
#define TX_CTL_DELETE_ORIGINALS 4000
#define TX_CTL_LIST_NEW_FILE 4010
#define TX_CTL_OPEN_NEW_FILE 4020
#define TX_CTL_MAKE_BACKUP 4030
#define TX_CTL_SHOW_PAGES 4040
#define TX_CTL_ABOUT_TEXT 5030
#define TX_CTL_PASSWORD 5060
#define TX_CTL_PROGRESS_TEXT 6000
#define TX_CTL_SCALE 7000
#define TX_CTL_ZOOM 7010
#define TX_CTL_AREA_AUTO_FIT 7020
#define TX_CTL_LAYOUT 7030
#define TX_CTL_DIRECTION 7040
#define TX_CTL_OUTLINES_EXTRACT 7050
#define TX_CTL_PANE_EXTRACT 7060
#define TX_CTL_OUTLINES_MERGE 7070
#define TX_CTL_PANE_MERGE 7080
#define TX_CTL_OUTLINES_SPLIT 7090
#define TX_CTL_PANE_SPLIT 7100
#define TX_CTL_FILE_TO_OUTLINE 7200
#define TX_CTL_OUTLINE_BOLD 7210
#define TX_CTL_OUTLINE_ITALIC 7212
#define TX_CTL_OUTLINE_COLOR 7214
#define TX_CTL_LOWER_OUTLINES 7220
#define TX_CTL_CLOSE_OUTLINES 7230
#define TX_CTL_KEEP_ANNOTS_EXTRACT 7300
#define TX_CTL_KEEP_ANNOTS_MERGE 7310
#define TX_CTL_STORE_ONCE_MERGE 7320
#define TX_CTL_USER_PASSWORD 8000
#define TX_CTL_OWNER_PASSWORD 8010
#define TX_CTL_ALLOW_PRINT 8020
#define TX_CTL_ALLOW_COPY 8030
#define TX_CTL_ALLOW_MODIFY 8040
#define TX_CTL_ALLOW_ANNOTATE 8050
#define TX_CTL_SAVE_BESIDE 8060
#define TX_CTL_SAVE_IN_FOLDER 8070
#define TX_CTL_SAVE_FOLDER 8080
#define TX_CTL_CIPHER_RC4 8090
#define TX_CTL_CIPHER_AES 8095
#define TX_CTL_PASSWORD_PROMPT 8100
#define TX_CTL_PASSWORD_FILE 8110
#define TX_CTL_PASSWORD_NOTE_1 8120
#define TX_CTL_PASSWORD_NOTE_2 8130
#define TX_CTL_QUESTION_ICON 9000 /* the question before a copy replaces a file */
#define TX_CTL_YES_TO_ALL 9010
#define TX_CTL_QUESTION_TEXT 65535 /* the text's id in a message box */
