# A tiny image classifier for the tests: the mean of each colour channel,
# doubled, as the score of "red_thing", "green" and "blue". With "logits" the
# scores are left raw; otherwise a softmax turns them into probabilities.
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out, kind = sys.argv[1], sys.argv[2]
x = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 224, 224])
y = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 3])
w = numpy_helper.from_array(np.eye(3, dtype=np.float32) * 2, "W")
b = numpy_helper.from_array(np.zeros(3, dtype=np.float32), "B")
nodes = [
    helper.make_node("GlobalAveragePool", ["input"], ["pooled"]),
    helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
    helper.make_node("Gemm", ["flat", "W", "B"], ["raw" if kind != "logits" else "scores"], transB=1),
]
if kind != "logits":
    nodes.append(helper.make_node("Softmax", ["raw"], ["scores"], axis=1))
graph = helper.make_graph(nodes, "tiny", [x], [y], [w, b])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 9)])
model.ir_version = 4
onnx.checker.check_model(model)
onnx.save(model, out)
