/* Four-component JPEG files for the DCT decoder's fixtures, through libjpeg:
 *
 *   jpeg_oracle encode in.raw WIDTH HEIGHT cmyk|ycck H V QUALITY out.jpg
 *       CMYK samples (4 bytes a pixel) to a JPEG stored as CMYK or YCCK,
 *       the first component sampled H x V, the others 1 x 1.
 *   jpeg_oracle decode in.jpg out.raw [flat]
 *       the samples as libjpeg delivers them with the integer inverse DCT
 *       and without smoothed upsampling (what djpeg -dct int -nosmooth
 *       does), CMYK for four components; with "flat", also without the
 *       block smoothing that libjpeg applies to progressive images whose
 *       AC coefficients are missing.
 *
 * Built and run by make_decoder_fixtures.py; not part of the build.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

static int encode(int argc, char** argv) {
  if (argc != 10) return 2;
  int w = atoi(argv[3]), h = atoi(argv[4]);
  FILE* in = fopen(argv[2], "rb");
  if (!in) return 1;
  unsigned char* pix = malloc((size_t)w * h * 4);
  if (fread(pix, 4, (size_t)w * h, in) != (size_t)w * h) return 1;
  fclose(in);
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* out = fopen(argv[9], "wb");
  if (!out) return 1;
  jpeg_stdio_dest(&c, out);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, strcmp(argv[5], "ycck") == 0 ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&c, atoi(argv[8]), TRUE);
  for (int i = 0; i < 4; ++i) {
    c.comp_info[i].h_samp_factor = i == 0 ? atoi(argv[6]) : 1;
    c.comp_info[i].v_samp_factor = i == 0 ? atoi(argv[7]) : 1;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pix + (size_t)c.next_scanline * w * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(out);
  free(pix);
  return 0;
}

static int decode(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  FILE* in = fopen(argv[2], "rb");
  if (!in) return 1;
  struct jpeg_decompress_struct d;
  struct jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  if (argc == 5 && strcmp(argv[4], "flat") == 0) d.do_block_smoothing = FALSE;
  if (d.num_components == 4) d.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&d);
  FILE* out = fopen(argv[3], "wb");
  if (!out) return 1;
  size_t stride = (size_t)d.output_width * d.output_components;
  unsigned char* row = malloc(stride);
  while (d.output_scanline < d.output_height) {
    jpeg_read_scanlines(&d, &row, 1);
    fwrite(row, 1, stride, out);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  fclose(in);
  fclose(out);
  free(row);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "encode") == 0) return encode(argc, argv);
  if (argc > 1 && strcmp(argv[1], "decode") == 0) return decode(argc, argv);
  fprintf(stderr, "usage: jpeg_oracle encode|decode ...\n");
  return 2;
}
