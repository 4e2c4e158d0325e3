# Names of the pictures that tools/artgen draws into ${CMAKE_BINARY_DIR}/artwork/<name>.png
# (target qz4_artwork). Include this file to list them, e.g. for a compiled-in resource set:
#   include(${CMAKE_SOURCE_DIR}/resources/artwork.cmake)
#   -> QZ4_ARTWORK_DIR, QZ4_ARTWORK_IMAGES (IMG:<name>), QZ4_ARTWORK_ICONS (ICON_LOGO_<px>),
#      QZ4_ARTWORK_FILES (full paths of all of them)
set(QZ4_ARTWORK_DIR ${CMAKE_BINARY_DIR}/artwork)
set(QZ4_ARTWORK_IMAGES
  image_shadow_png image_bg_png image_bg1_png image_bg_dlg_png
  image_btn_close0_png image_btn_menu_png image_btn_close_png image_btn_stop_png image_btn_chkswitch_png
  image_dropbtn_png image_btn_check_black_blue_png image_btn_check_black_blue1_png
  image_btn_check_white_blue_png image_edit_bk_png image_split_png
  image_progress_vertical_bg_png image_split_v_png image_tab_skin_png
  image_slider_bg_png image_slider_pos_png image_slider_thumb_png
  image_vscrollbar_png image_hscrollbar_png image_tip2_bg_png image_bg_round_white_png
  image_menu_item_png image_menu_arrow_png image_progress_bg_png image_progress_bar_png)
set(QZ4_ARTWORK_ICON_SIZES 16 24 32 48 64 256)
set(QZ4_ARTWORK_ICONS)
foreach(_qz4_px IN LISTS QZ4_ARTWORK_ICON_SIZES)
  list(APPEND QZ4_ARTWORK_ICONS ICON_LOGO_${_qz4_px})
endforeach()
set(QZ4_ARTWORK_FILES)
foreach(_qz4_name IN LISTS QZ4_ARTWORK_IMAGES QZ4_ARTWORK_ICONS)
  list(APPEND QZ4_ARTWORK_FILES ${QZ4_ARTWORK_DIR}/${_qz4_name}.png)
endforeach()
